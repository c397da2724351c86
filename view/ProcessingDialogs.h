#pragma once
// The parameter dialogs of the processing commands, one include for the
// units that use both: "Параметры обработки" and "Введи параметр".
#include "InputParametr.h"
#include "PredObrOpt.h"
