#pragma once
// The checks of an edited model before it is written: the texts of the edit dialog's fields
// must make a model every operation can use.
#include <string>

#include "model/vgmodel.h"

namespace tarvolin {

struct EditedModel {
  ModelKind kind;
  double nugget = 0.0, contribution = 0.0, range = 0.0;
};

// Reads the four fields: the model a name the program knows ("Spherical", "Exponential",
// "Gaussian"; "All" is a choice for fitting, not a model), each value a finite number, the
// nugget and the contribution at least 0, the range above 0 and nugget + contribution above 0.
// Throws SettingsError naming the field and what it must be.
EditedModel checkModelEdit(const std::string& model, const std::string& nugget,
                           const std::string& contribution, const std::string& range);

}  // namespace tarvolin
