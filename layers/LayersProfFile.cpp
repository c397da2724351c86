#include "LayersProf.h"
