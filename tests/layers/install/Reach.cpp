// A lower layer reaching up: the layer check must name lines 3 to 5.
#include "Outcome.h"
#include "../ui/Screen.h"
#include "ui/Screen.h"
#include <../ui/Screen.h>
#include <vector>
#include <juce_core/juce_core.h>
