// The loading stages live in the analysis library; the command's files that
// name them here find them through this header.
#pragma once

#include "analysis/model_stages.h"
