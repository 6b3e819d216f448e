#pragma once
// The record of an engine's numeric exit check, for results that are not a
// DerivedResult: a `Series`, the multilimit dict, and the lists returned by
// solve and asymptotic_expand (a list or dict subclass carrying the attribute
// `verification`, so that the keys and items stay those of the plain form).
#include <Python.h>

#include <string>
#include <string_view>
#include <vector>

#include "py/bind/bind.hpp"

namespace vortanix::py {

// A dict with the keys of DerivedResult.verification: ``status``
// ("numerically_checked" when the check confirmed the result, else
// "unverified"), ``evidence`` (`evidence`, or "none" when unconfirmed),
// ``externally_verified`` (False), ``artifact_format`` (None),
// ``side_conditions`` and ``method`` (the check that ran).
Ref verification_record(bool checked, std::string_view evidence, std::string_view method,
                        const std::vector<std::string>& side_conditions = {});

// `items` (a list) as a `vortanix.CheckedList`: a list subclass, equal to and
// printed as the plain list, with the attribute `verification`. It pickles and
// copies as a plain list.
Ref checked_list(Ref items, Ref verification);
// `items` (a dict) as a `vortanix.CheckedDict`, likewise: the same keys, and
// the attribute `verification`.
Ref checked_dict(Ref items, Ref verification);

}  // namespace vortanix::py
