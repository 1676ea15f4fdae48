// The one process-wide record.
#include "dov/base/app_info.h"

namespace dov {

AppInfo gAppInfo;

}  // namespace dov
