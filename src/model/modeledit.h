#pragma once
// The checks of an edited model before it is written: the texts of the edit dialog's fields
// must make a model every operation can use.
#include "model/modelfile.h"
#include "model/vgmodel.h"

namespace tarvolin {

// Reads every structure's fields: the model a name the program knows ("All" is a choice for
// fitting, not a model), each value a finite number, the nugget and the contributions at least
// 0, the ranges above 0, a Matern structure's smoothness in [kMinSmoothness, kMaxSmoothness]
// (its value is ignored for the other families), and the sill (the nugget plus every
// contribution) above 0. Throws SettingsError naming the field (with its structure's number
// when there are several) and what it must be.
VariogramModel checkModelEdit(const ModelTexts& edit);

}  // namespace tarvolin
