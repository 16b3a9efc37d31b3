// The text of watermark bits lives in the analysis library; the command's
// files that name it here find it through this header.
#pragma once

#include "analysis/watermark_text.h"
