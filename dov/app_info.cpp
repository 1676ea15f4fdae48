// The one process-wide record.
#include "dov/app_info.h"

AppInfo gAppInfo;
