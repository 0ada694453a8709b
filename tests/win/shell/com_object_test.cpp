// Our COM objects' IUnknown: which interfaces they answer, and their lifetime.
#include "shell/win/com_object.h"

#include <gtest/gtest.h>

namespace {

// {6a1c0f3e-2b7d-4c59-9e81-0d4f3a6b7c12} and {6a1c0f3e-2b7d-4c59-9e81-0d4f3a6b7c13}: made up here.
constexpr IID kProbe = {0x6a1c0f3e, 0x2b7d, 0x4c59, {0x9e, 0x81, 0x0d, 0x4f, 0x3a, 0x6b, 0x7c, 0x12}};
constexpr IID kAgileLike = {0x6a1c0f3e, 0x2b7d, 0x4c59, {0x9e, 0x81, 0x0d, 0x4f, 0x3a, 0x6b, 0x7c, 0x13}};
// Left out of the list Probe hands to its base, so asking for it must fail.
constexpr IID kOther = {0x6a1c0f3e, 0x2b7d, 0x4c59, {0x9e, 0x81, 0x0d, 0x4f, 0x3a, 0x6b, 0x7c, 0x14}};

struct IProbe : IUnknown {
  virtual int STDMETHODCALLTYPE Ping() = 0;
};

class Probe final : public kv::shell::win::ComObject<IProbe> {
 public:
  // IID_IUnknown is not listed here, yet the test expects it to be answered too.
  explicit Probe(bool* deleted) : ComObject({kProbe, kAgileLike}), deleted_(deleted) {}
  ~Probe() override { *deleted_ = true; }
  int STDMETHODCALLTYPE Ping() override { return 7; }

 private:
  // Written by the destructor, so the flag must outlive the object.
  bool* deleted_;
};

TEST(ComObject, AnswersItsInterfacesAndGoesWithItsLastReference) {
  bool deleted = false;
  IProbe* probe = new Probe(&deleted);
  struct Case {
    const IID* iid;
    HRESULT expected;
  };
  for (const Case& c :
       {Case{&IID_IUnknown, S_OK}, Case{&kProbe, S_OK}, Case{&kAgileLike, S_OK}, Case{&kOther, E_NOINTERFACE}}) {
    // Starts non-null, so the null seen after a refusal was written by QueryInterface.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(probe->QueryInterface(*c.iid, &object), c.expected);
    if (c.expected == S_OK) {
      ASSERT_EQ(object, static_cast<IProbe*>(probe));
      EXPECT_EQ(static_cast<IProbe*>(object)->Ping(), 7);  // the table COM reads starts with ours
      // Success added a reference (1 to 2); giving it back lets the next case start at 1.
      EXPECT_EQ(probe->Release(), 1u);
    } else {
      EXPECT_EQ(object, nullptr);
    }
  }
  // The failed call must take no reference: AddRef below then gives 2, not 3.
  EXPECT_EQ(probe->QueryInterface(kProbe, nullptr), E_POINTER);
  EXPECT_EQ(probe->AddRef(), 2u);
  EXPECT_EQ(probe->Release(), 1u);
  EXPECT_FALSE(deleted);
  // The count reaches 0 and the object deletes itself; probe must not be used afterwards.
  EXPECT_EQ(probe->Release(), 0u);
  EXPECT_TRUE(deleted);
}

}  // namespace
