// The one process-wide record.
#include "dov/base/app_info.h"

AppInfo gAppInfo;
