/*
 * Checks two ways of sharing lifetime. SharedPtr and WeakPtr share a use count with separate
 * strong and weak numbers: the object dies with the last strong holder, the use count with the
 * last weak one. RefCountHandle copies share one 32-bit block in which a handle adds 256 and the
 * low byte marks invalidation, while RefCountBlock counts in steps of one. Test objects bump a
 * counter in their destructor, which shows exactly when deletion happens.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>

#include "Vun_RefCount.h"
#include "Vun_SharedPtr.h"

namespace {

using Vun::RefCountBlock;
using Vun::RefCountHandle;
using Vun::SharedPtr;
using Vun::WeakPtr;

// The virtual destructor lets a Derived be deleted through a Counted pointer. The counter belongs
// to the test and has to outlive the object.
struct Counted {
  explicit Counted(int* deaths) : fDeaths(deaths) {}
  virtual ~Counted() { ++*fDeaths; }
  int* fDeaths;
};

struct Derived : Counted {
  using Counted::Counted;
};

TEST(CoreSharedPtr, CopiesKeepTheObjectUntilTheLastGoes) {
  int deaths = 0;
  // Held on the heap so that the first owner can be destroyed while the second is still in scope.
  auto* first = new SharedPtr<Counted>(new Counted(&deaths));
  SharedPtr<Counted> second(*first);
  EXPECT_EQ(first->GetCount().GetUseCount()->GetStrong(), 2);
  delete first;
  EXPECT_EQ(deaths, 0);
  EXPECT_TRUE(second.NotNull());
  SharedPtr<Counted> third;
  third = second;
  second.Release();
  EXPECT_EQ(deaths, 0);
  third.Release();
  EXPECT_EQ(deaths, 1);
  third.Release();  // already empty
  EXPECT_EQ(deaths, 1);
}

TEST(CoreSharedPtr, SelfAssignmentChangesNoCount) {
  int deaths = 0;
  SharedPtr<Counted> p(new Counted(&deaths));
  WeakPtr<Counted> w(p);
  const Vun::UseCount* count = p.GetCount().GetUseCount();
  SharedPtr<Counted>& alias = p;
  // Releasing the old value before retaining the new one would drop the only strong count here and
  // delete the object.
  p = alias;
  WeakPtr<Counted>& weakAlias = w;
  w = weakAlias;
  EXPECT_EQ(count->GetStrong(), 1);
  // One for w and one that the strong side holds as a group, however many strong pointers there
  // are.
  EXPECT_EQ(count->GetWeak(), 2);
  EXPECT_EQ(deaths, 0);
}

TEST(CoreSharedPtr, WeakPointerSeesTheObjectGo) {
  int deaths = 0;
  WeakPtr<Counted> weak;
  EXPECT_FALSE(weak.NotNull());
  {
    SharedPtr<Counted> strong(new Counted(&deaths));
    weak = strong;
    SharedPtr<Counted> again(weak);
    EXPECT_TRUE(weak.NotNull());
    EXPECT_EQ(again.Get(), strong.Get());
    EXPECT_EQ(strong.GetCount().GetUseCount()->GetStrong(), 2);
    EXPECT_EQ(strong.GetCount().GetUseCount()->GetWeak(), 2);  // one weak holder + the strong side
  }
  EXPECT_EQ(deaths, 1);
  EXPECT_FALSE(weak.NotNull());
  EXPECT_TRUE(SharedPtr<Counted>(weak).IsNull());
  EXPECT_TRUE(weak.Lock().IsNull());
  WeakPtr<Counted> copy(weak);  // copies of a dead weak pointer stay dead
  EXPECT_FALSE(copy.NotNull());
  // The use count is freed with the last weak holder (ASan checks).
}

TEST(CoreSharedPtr, StrongFromDeadWeakCountIsNeverRevived) {
  int deaths = 0;
  Vun::WeakCount weakCount;
  {
    SharedPtr<Counted> strong(new Counted(&deaths));
    // Keeps only a weak hold, so after the block the strong count is 0 but the use count can still
    // be read.
    weakCount = strong.GetCount();
  }
  ASSERT_EQ(deaths, 1);
  Vun::SharedCount revived;
  revived = weakCount;
  EXPECT_FALSE(revived.NotNull());
  EXPECT_EQ(revived.GetUseCount(), nullptr);
  Vun::SharedCount constructed(weakCount);
  EXPECT_EQ(constructed.GetUseCount(), nullptr);
  // Releasing an empty count has to do nothing; otherwise the object could be deleted a second
  // time.
  revived.Release();
  EXPECT_EQ(deaths, 1);
  EXPECT_FALSE(weakCount.NotNull());  // the weak holder's use count is still intact
}

TEST(CoreSharedPtr, DerivedObjectsAndMoves) {
  int deaths = 0;
  SharedPtr<Derived> derived(new Derived(&deaths));
  SharedPtr<Counted> base(derived);
  WeakPtr<Counted> weak(derived);
  EXPECT_EQ(base.Get(), derived.Get());
  SharedPtr<Counted> moved(std::move(base));
  // The move hands over base's hold instead of adding one, leaving derived and moved as the two
  // strong holders.
  EXPECT_TRUE(base.IsNull());
  derived.Release();
  EXPECT_EQ(deaths, 0);
  EXPECT_TRUE(weak.NotNull());
  moved = SharedPtr<Counted>();
  EXPECT_EQ(deaths, 1);
  EXPECT_FALSE(weak.NotNull());
}

struct Holder {
  explicit Holder(int* deaths) : fDeaths(deaths) {}
  ~Holder() { ++*fDeaths; }
  int* fDeaths;
  WeakPtr<Holder> fSelf;  // released while the object is being deleted
};

TEST(CoreSharedPtr, ObjectHoldingAWeakPointerToItself) {
  int deaths = 0;
  {
    SharedPtr<Holder> p(new Holder(&deaths));
    // A weak hold on itself does not keep the object alive. It is released by the member's
    // destructor during deletion, so the strong side's weak hold must last until deletion has
    // finished.
    p->fSelf = p;
  }
  EXPECT_EQ(deaths, 1);
}

TEST(CoreSharedPtr, PrintShowsCounts) {
  int deaths = 0;
  SharedPtr<Counted> p(new Counted(&deaths));
  WeakPtr<Counted> w(p);
  testing::internal::CaptureStdout();
  p.GetCount().Print();
  Vun::SharedCount().Print();
  Vun::WeakCount().Print();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("\tstrong(1)\tweak(2)"), std::string::npos) << out;
  EXPECT_NE(out.find("\t[SharedCount] UseCount is NULL."), std::string::npos);
  EXPECT_NE(out.find("\t[WeakCount] UseCount is NULL."), std::string::npos);
  EXPECT_EQ(out.find('\n'), std::string::npos);
}

TEST(CoreRefCountHandle, InvalidationReachesEveryCopy) {
  RefCountHandle owner = RefCountHandle::Create();
  uint32_t* block = owner.GetBlock();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(*block, 256u);
  auto* a = new RefCountHandle(owner);
  auto* b = new RefCountHandle(*a);
  auto* c = new RefCountHandle;
  *c = *b;
  EXPECT_EQ(*block, 4 * 256u);
  *c = *c;  // self-assignment changes nothing
  EXPECT_EQ(*block, 4 * 256u);
  EXPECT_TRUE(c->IsValid());

  owner.Invalidate();
  // Four handles make 1024, and invalidation adds 255 for 1279. The count part is untouched, so
  // the handles can still be released normally.
  EXPECT_EQ(*block, 4 * 256u + 0xFF);
  EXPECT_FALSE(owner.IsValid());
  EXPECT_FALSE(a->IsValid());
  EXPECT_FALSE(b->IsValid());
  EXPECT_FALSE(c->IsValid());

  owner.Release();
  delete a;
  delete b;
  // Three releases take off 768 and leave 511; reading the block is still allowed because c holds
  // it.
  EXPECT_EQ(*block, 256u + 0xFF);
  delete c;  // the fourth release frees the block (ASan checks no access after)
  EXPECT_FALSE(RefCountHandle().IsValid());
}

TEST(CoreRefCountHandle, AssignmentBetweenBlocks) {
  RefCountHandle first = RefCountHandle::Create();
  RefCountHandle second = RefCountHandle::Create();
  RefCountHandle holder(first);
  holder = second;  // releases first's handle, shares second
  EXPECT_EQ(*first.GetBlock(), 256u);
  EXPECT_EQ(*second.GetBlock(), 512u);
  first.Release();  // frees the first block
  EXPECT_TRUE(first.IsNull());
  holder = RefCountHandle();
  EXPECT_TRUE(holder.IsNull());
  EXPECT_EQ(*second.GetBlock(), 256u);
}

TEST(CoreRefCountBlock, ReleaseSaysWhenToDelete) {
  uint32_t* block = RefCountBlock::Create();
  ASSERT_NE(block, nullptr);
  // A new block has no holder, unlike a new handle, which already counts itself.
  EXPECT_EQ(*block, 0u);
  RefCountBlock::Retain(block);
  RefCountBlock::Retain(block);
  EXPECT_FALSE(RefCountBlock::Release(block));
  EXPECT_EQ(*block, 1u);
  EXPECT_TRUE(RefCountBlock::Release(block));  // frees the block
  EXPECT_FALSE(RefCountBlock::Release(nullptr));

  uint32_t* unused = RefCountBlock::Create();
  // With no Retain there is no last Release to free the block, so Free does it.
  RefCountBlock::Free(unused);
}

}  // namespace
