// The functions the launcher gives its manifest templates: hasField and
// splitCount. Stateless; safe from any thread.
#pragma once

#include "tmpl/template.h"

namespace orvane::tmpl {

// hasField(value, name): true only for a record that has the named field;
// the template data holds no records, so it is false for every value.
// splitCount(text): the number of white-space separated fields of the text.
FuncMap ManifestFuncs();

}  // namespace orvane::tmpl
