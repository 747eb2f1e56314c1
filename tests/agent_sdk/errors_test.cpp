/*
 * Checks how the SDK creates, throws and records errors, and how its test control injects failures
 * and counts calls, live objects and wrong frees. Errors are reference counted and thrown as
 * pointers, so whoever catches one has to release it. The control is state shared by the whole
 * process, which is why some tests reset it partway or compare against counts taken at their
 * start.
 */
#include <gtest/gtest.h>

#include "sdk/agent/zqerr.h"
#include "testbed/agent_sdk/control.h"
#include "tests/support/sdk_test_util.h"

namespace qvr::test {
namespace {

using qvr::testbed::agent_sdk::Operation;

// Catches the raw pointer instead of going through Catch, because source position, parameters and
// the final reference count are checked on the object itself.
TEST(ThrowError, CarriesModuleCodeSourceAndTheArgumentNameOf1187) {
  ZQERR::Error* caught = nullptr;
  try {
    ZQERR_throwError("ZQSTD", ZQSTDERR_INVALID_ARGUMENT, "connector/cnt_mxc", 42, nullptr, "ppObject");
  } catch (ZQERR::Error* error) {
    caught = error;
  }
  // Ends the test when nothing was caught, since the lines below dereference the pointer.
  ASSERT_NE(nullptr, caught);
  EXPECT_STREQ("ZQSTD", caught->GetModule());
  EXPECT_EQ(1187, caught->GetId());
  EXPECT_STREQ("connector/cnt_mxc", caught->GetSourceFile());
  EXPECT_EQ(42, caught->GetSourceLine());
  ASSERT_EQ(1u, caught->GetParamCount());
  EXPECT_STREQ("ppObject", caught->GetParam(0));
  // An index past the last parameter gives null.
  EXPECT_EQ(nullptr, caught->GetParam(1));
  EXPECT_STREQ(L"Invalid argument 'ppObject'", caught->GetMsg());
  // Release returns the references that remain, so 0 shows that the thrower kept none.
  EXPECT_EQ(0, caught->Release());
}

// These codes are thrown with neither a message nor an argument name, and each must still bring a
// text of its own.
TEST(ThrowError, CodesOtherThan1187TakeNoParameter) {
  const long codes[] = {ZQSTDERR_OPERATION_FAILED, ZQSTDERR_NO_MEMORY, ZQSTDERR_NOT_INITIALIZED,
                        ZQSTDERR_OBJECT_NOT_FOUND, ZQSTDERR_OUT_OF_RANGE, ZQSTDERR_NO_TASK_MANAGER,
                        ZQSTDERR_NOT_IMPLEMENTED, ZQSTDERR_PRODUCT_UNAVAILABLE, ZQSTDERR_TASK_WRITE_FAILED,
                        ZQSTDERR_SECTION_WRITE_FAILED};
  for (long code : codes) {
    CaughtError e = Catch([&] { ZQERR_throwError("ZQSTD", code, "f", 1, nullptr); });
    EXPECT_TRUE(e.thrown) << code;
    EXPECT_EQ(code, e.code);
    EXPECT_EQ(0u, e.paramCount) << code;
    EXPECT_FALSE(e.message.empty()) << code;
  }
}

TEST(ThrowError, AGivenMessageIsTheErrorsText) {
  // The fifth argument replaces the text that is otherwise made from the code when null is passed
  // there.
  CaughtError e = Catch([] { ZQERR_throwError("ZQKS", 2857, "f", 1, L"access denied"); });
  EXPECT_EQ("ZQKS", e.module);
  EXPECT_EQ(2857, e.code);
  EXPECT_EQ(L"access denied", e.message);
}

TEST(CreateError, GivesAnUnthrownErrorWithOneReference) {
  // The caller owns the single reference: AddRef makes it 2, and the two Releases give 1 and then
  // 0.
  ZQERR::Error* error = ZQERR_CreateError("ZQSTD", ZQSTDERR_NO_MEMORY, "encryption_agent_callback_impl", 180, nullptr);
  ASSERT_NE(nullptr, error);
  EXPECT_EQ(1183, error->GetId());
  EXPECT_EQ(2, error->AddRef());
  EXPECT_EQ(1, error->Release());
  EXPECT_EQ(0, error->Release());
}

TEST(SayFailure, IsRecordedWithTheErrorAndThePosition) {
  ZQERR::Error* error = ZQERR_CreateError("ZQSTD", ZQSTDERR_NO_MEMORY, "x", 1, nullptr);
  ZQERR::SayFailure(5, error, L"", "cnt_velda", 77);
  ZQERR::SayFailure(5, nullptr, L"text", "cnt_velda", 78);
  // Released before the reports are read, so a report has to carry its own module and code and
  // cannot lean on the error still being alive.
  error->Release();

  auto reports = ZqmxstdControl()->FailureReports();
  ASSERT_EQ(2u, reports.size());
  EXPECT_EQ(5, reports[0].severity);
  EXPECT_TRUE(reports[0].hadError);
  EXPECT_EQ("ZQSTD", reports[0].module);
  EXPECT_EQ(1183, reports[0].code);
  EXPECT_EQ(L"", reports[0].text);
  EXPECT_EQ("cnt_velda", reports[0].file);
  EXPECT_EQ(77, reports[0].line);
  // A null error is accepted, and the text is then recorded without one.
  EXPECT_FALSE(reports[1].hadError);
  EXPECT_EQ(L"text", reports[1].text);
}

TEST(Control, AnInjectedCreateErrorFailureThrowsANullError) {
  // With CreateError made to fail there is no object to throw, and throwError throws a null
  // pointer. A handler for ZQERR::Error* therefore has to test for null before it uses or releases
  // what it caught.
  ZqmxstdControl()->FailNext(Operation::CreateError, 0);
  CaughtError e = Catch([] { ZQERR_throwError("ZQSTD", ZQSTDERR_NOT_INITIALIZED, "f", 1, nullptr); });
  EXPECT_TRUE(e.thrown);
  EXPECT_TRUE(e.null);
}

TEST(Control, TheNextCallOfAnOperationFailsAfterTheSkippedOnes) {
  auto* control = ZqmxstdControl();
  // The last argument is the number of calls to let through: call 1 succeeds, call 2 throws, and
  // call 3 succeeds again because an injected failure is used up by one call.
  control->FailNext(Operation::CreateParams, ZQSTDERR_NO_MEMORY, 1);
  Ref<ZQPAR::Params> first, second, third;
  ZQPAR_CreateParams(first.out());
  CaughtError e = Catch([&] { ZQPAR_CreateParams(second.out()); });
  ZQPAR_CreateParams(third.out());
  EXPECT_TRUE(first);
  EXPECT_EQ(ZQSTDERR_NO_MEMORY, e.code);
  EXPECT_FALSE(second);
  EXPECT_TRUE(third);
  // The call that failed is counted too, hence 3 and not 2.
  EXPECT_EQ(3u, control->Calls(Operation::CreateParams));
}

TEST(Control, TheSdksCallsToItselfNeitherCountNorTakeAnInjectedFailure) {
  auto* control = ZqmxstdControl();
  auto params = NewParams();
  auto inner = NewParams();
  Ref<ZQPAR::ParamsValue> innerValue;
  ZQPAR::CreateValue(inner.get(), innerValue.out());
  params->SetValue(L"inner", innerValue.get());
  // Reset comes after the tree is built, so the calls that built it are not in the counts below.
  control->Reset();
  control->FailNext(Operation::ParamsClone, ZQSTDERR_NO_MEMORY, 1);  // the caller's second clone fails
  // Stays armed while the tree is cloned and rebuilt from bytes, and is taken only by the test's
  // own CreateValue at the end.
  control->FailNext(Operation::CreateValue, ZQSTDERR_NO_MEMORY);

  Ref<ZQPAR::Params> copy;
  params->Clone(copy.out());  // clones "inner" inside: not a caller's call
  Ref<ZQSTD::MemoryChunk> chunk;
  ZQPAR_SerializeToMemory2(ZQPAR_MEMORY_FORMAT_2, params.get(), chunk.out());
  Ref<ZQPAR::Params> back;
  long format = 0;
  ZQPAR_DeserializeFromMemory2(chunk->GetDataPtr(), chunk->GetDataSize(), &format, back.out());

  // Had the clone of "inner" counted as well, it would have been the second call, and the first
  // Clone would have thrown.
  EXPECT_EQ(1u, control->Calls(Operation::ParamsClone));
  EXPECT_EQ(0u, control->Calls(Operation::CreateValue));
  EXPECT_EQ(0u, control->Calls(Operation::ParamsAddValue));
  EXPECT_EQ(ZQSTDERR_NO_MEMORY, Catch([&] { params->Clone(copy.out()); }).code);
  Ref<ZQPAR::IntValue> value;
  EXPECT_EQ(ZQSTDERR_NO_MEMORY, Catch([&] { ZQPAR::CreateValue(1L, value.out()); }).code);
}

TEST(Control, CountsLiveObjectsAndAllocations) {
  auto* control = ZqmxstdControl();
  // Objects from elsewhere may already be alive, so only differences from these starting counts
  // are compared.
  long objects = control->LiveObjects();
  long allocations = control->LiveAllocations();
  {
    auto params = NewParams();
    wchar_t* text = ZQSTD_AllocWSTR(L"x");
    EXPECT_EQ(objects + 1, control->LiveObjects());
    EXPECT_EQ(allocations + 1, control->LiveAllocations());
    ZQSTD_FreeWSTR(text);
  }
  EXPECT_EQ(objects, control->LiveObjects());
  EXPECT_EQ(allocations, control->LiveAllocations());
}

TEST(Control, FreesOfForeignPointersAndSecondFreesAreCountedNotPerformed) {
  auto* control = ZqmxstdControl();
  wchar_t mine[8] = L"mine";
  // The pointer lies inside an array on the stack, where a real free would be undefined behaviour.
  ZQSTD_FreeWSTR(mine + 4);
  EXPECT_EQ(1, control->ForeignFrees());
  EXPECT_STREQ(L"mine", mine);
  wchar_t* text = ZQSTD_AllocWSTR(L"x");
  ZQSTD_FreeWSTR(text);
  // After the first free the pointer is no longer a live allocation, so this one counts as foreign
  // and brings the total to 2.
  ZQSTD_FreeWSTR(text);
  EXPECT_EQ(2, control->ForeignFrees());
  control->Reset();  // the hook fails a test that leaves a foreign free counted
}

}  // namespace
}  // namespace qvr::test
