// A service that reaches up to the composition root.
#include "app/shell/AppServices.h"
