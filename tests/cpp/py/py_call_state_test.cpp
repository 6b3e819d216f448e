// Per-thread state of the binding and the interpreter-lock release around engine
// calls, in an embedded interpreter.
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/kernel/fault.hpp"
#include "py/bind/bind.hpp"
#include "py/call_state.hpp"
#include "py_embed.hpp"

namespace vortanix::py {
namespace {

using Texts = std::vector<std::string>;

class CallState : public testing::Embedded {};

TEST_F(CallState, SideConditionsBelongToTheirThread) {
  EXPECT_EQ(SideConditions::snapshot(), Texts{});
  SideConditions::replace({"x != 0", "y > 0"});
  Texts seen_elsewhere{"unset"};
  std::thread other([&] {
    seen_elsewhere = SideConditions::snapshot();
    SideConditions::replace({"z >= 1"});
  });
  other.join();
  EXPECT_EQ(seen_elsewhere, Texts{});
  EXPECT_EQ(SideConditions::snapshot(), (Texts{"x != 0", "y > 0"}));
  SideConditions::replace({});  // a later run that recorded none
  EXPECT_EQ(SideConditions::snapshot(), Texts{});
  SideConditions::replace({"a"});
  SideConditions::clear();
  EXPECT_EQ(SideConditions::snapshot(), Texts{});
}

TEST_F(CallState, EngineCallsRunWithoutTheLockAndGetItBackOnEveryExit) {
  ASSERT_EQ(PyGILState_Check(), 1);
  int held_inside = -1;
  int result = run_without_gil([&] {
    held_inside = PyGILState_Check();
    return 42;
  });
  EXPECT_EQ(result, 42);
  EXPECT_EQ(held_inside, 0);
  EXPECT_EQ(PyGILState_Check(), 1);

  EXPECT_THROW(run_without_gil([]() -> int { internal_fault("engine invariant broken"); }),
               InternalFault);
  EXPECT_EQ(PyGILState_Check(), 1);
  // The interpreter is usable again at once.
  Ref two = eval("1 + 1");
  ASSERT_TRUE(two);
  EXPECT_EQ(PyLong_AsLong(two.get()), 2);
}

TEST_F(CallState, OtherThreadsRunPythonWhileTheLockIsReleased) {
  run("import threading\n"
      "done = threading.Event()\n"
      "t = threading.Thread(target=lambda: (vortanix.ExprPool().symbol('w'), done.set()))\n"
      "t.start()\n");
  Ref done = eval("done");
  // Waits for the Python thread without the lock, as a long engine call would.
  bool finished = run_without_gil([&] {
    for (int i = 0; i < 5000; ++i) {
      PyGILState_STATE g = PyGILState_Ensure();
      Ref flag(PyObject_CallMethod(done.get(), "is_set", nullptr));
      const bool set = flag && PyObject_IsTrue(flag.get()) == 1;
      PyErr_Clear();
      PyGILState_Release(g);
      if (set) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  });
  EXPECT_TRUE(finished);
  run("t.join()");
}

}  // namespace
}  // namespace vortanix::py
