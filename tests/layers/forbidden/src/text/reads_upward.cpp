// A text helper that reaches up into the share queue: the check must refuse it.
#include "queue/share_queue.h"
