// A service that reaches up to the composition root. Its own header comes
// first and must be found.
#include "app/services/core/ScheduleManager.h"

#include "app/shell/AppServices.h"
