// A build whose registrations cannot all be honoured: the module refuses to
// start and its internal fault names every reason. This binary registers a
// name that the module's list lacks and a function whose default does not
// convert.
#include <cstdint>
#include <string>

#include "py/bind/kit.hpp"
#include "py/registry.hpp"
#include "py/py_embed.hpp"

namespace vortanix::py {
namespace {

std::int64_t stray(std::int64_t n) { return n; }
const Registrar kStray{function<stray>("stray_function(n)", "")};

std::int64_t bad_default(std::int64_t order) { return order; }
const Registrar kBadDefault{function<bad_default>("series(order=six)", "")};

TEST(StartUp, RefusesUnlistedNamesAndDefaultsThatDoNotConvert) {
  Ref module(PyImport_ImportModule("vortanix"));
  ASSERT_FALSE(module);
  ASSERT_TRUE(PyErr_Occurred());
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  Ref t(type), v(value), trace(tb);
  EXPECT_EQ(t.get(), internal_fault_type());
  EXPECT_EQ(testing::text_of(v.get()),
            "default order=six of series(order=six) does not convert: not an integer; "
            "registered name missing from the module's list: stray_function");
}

}  // namespace
}  // namespace vortanix::py
