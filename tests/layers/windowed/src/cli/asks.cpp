// The command line may take the words from the widget kit, never a widget.
#include "uikit/prompts.h"
#include "uikit/words.h"
