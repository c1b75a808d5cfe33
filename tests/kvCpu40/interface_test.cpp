/*
 * Exercises the reference-counted interface layer: identifiers parsed at compile time, one object
 * reached through two interfaces, its lifetime, and its counts under threads. Counted implements
 * both test interfaces through Implements and records in gAlive how many instances exist, so a
 * test can see the exact moment the destructor runs. QueryRef converts a reference from one
 * interface to another, and its optional out-parameter receives the failure code.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "kvCpu40/Interface.h"
#include "kvCpu40/ValueObjects.h"

namespace kv {
namespace {

class IFirst : public IInterface {
public:
    static constexpr Guid IID = ParseGuid("{11111111-2222-3333-4444-555555555555}");
    virtual int First() = 0;
};
class ISecond : public IInterface {
public:
    static constexpr Guid IID = ParseGuid("{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}");
    virtual int Second() = 0;
};

// Incremented by each Counted constructor and decremented by its destructor, so 0 means every
// instance is gone; tests that check it set it to 0 first.
int gAlive = 0;

class Counted final : public Implements<IFirst, ISecond> {
public:
    Counted() { ++gAlive; }
    ~Counted() override { --gAlive; }
    int First() override { return 1; }
    int Second() override { return 2; }
};

TEST(InterfaceTest, IdentifiersParseAndPrint) {
    constexpr Guid g = ParseGuid("{51581B4D-BF14-46F3-BD0A-40C19E425B9A}");
    static_assert(g.Data1 == 0x51581B4D && g.Data2 == 0xBF14 && g.Data3 == 0x46F3);
    static_assert(g.Data4[0] == 0xBD && g.Data4[7] == 0x9A);
    EXPECT_EQ(g.ToString(), "{51581B4D-BF14-46F3-BD0A-40C19E425B9A}");
    // Lowercase hex digits parse to the same identifier as uppercase ones.
    EXPECT_EQ(ParseGuid("{a1013670-1034-4493-97f4-1e421855eb94}"), ICpuNumber::IID);
}

TEST(InterfaceTest, DestroyedExactlyAtTheLastRelease) {
    gAlive = 0;
    {
        Ref<IFirst> first = Make<IFirst, Counted>();
        EXPECT_EQ(gAlive, 1);
        Ref<ISecond> second = QueryRef<ISecond>(first);
        ASSERT_TRUE(second);
        EXPECT_EQ(second->Second(), 2);
        // Any interface of the object answers for the IInterface base, so base is a third
        // reference to the same Counted.
        Ref<IInterface> base = QueryRef<IInterface>(second);
        ASSERT_TRUE(base);
        first.reset();
        second.reset();
        EXPECT_EQ(gAlive, 1);  // base still holds it
    }
    // Leaving the block drops base, the last reference, and only then does the destructor bring
    // gAlive back to 0.
    EXPECT_EQ(gAlive, 0);
}

TEST(InterfaceTest, UnknownIdentifierYieldsNothingAndAFailureCode) {
    Ref<IFirst> first = Make<IFirst, Counted>();
    // Preset to a non-null value so the test can see that a failed query writes nullptr rather
    // than leaving the slot untouched.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(first->QueryInterface(ICpuNumber::IID, &out), kNoInterface);
    EXPECT_EQ(out, nullptr);
    HResult result = kOk;
    EXPECT_FALSE(QueryRef<ICpuBoolean>(first, &result));
    EXPECT_EQ(result, kNoInterface);
    // A null out-pointer is refused with kInvalidPointer even for an identifier the object does
    // support.
    EXPECT_EQ(first->QueryInterface(IFirst::IID, nullptr), kInvalidPointer);
}

TEST(InterfaceTest, CountsAreAtomic) {
    gAlive = 0;
    Ref<IFirst> shared = Make<IFirst, Counted>();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                // Each copy adds a reference when it is made and releases it at the end of the
                // iteration: 4 threads × 20000 = 80000 increments and as many decrements.
                Ref<IFirst> copy = shared;
            }
        });
    for (auto& t : threads) t.join();
    // Once every copy is gone the count is back to 1, so AddRef returns 2 and Release returns 1; a
    // lost update would leave some other number.
    EXPECT_EQ(shared->AddRef(), 2u);
    EXPECT_EQ(shared->Release(), 1u);
    shared.reset();
    EXPECT_EQ(gAlive, 0);
}

TEST(InterfaceTest, ValueObjectsAnswerForTheirOwnIdentifierOnly) {
    Ref<ICpuNumber> number = NewNumber(5);
    EXPECT_TRUE(QueryRef<ICpuNumber>(number));
    EXPECT_FALSE(QueryRef<ICpuWord>(number));
}

}  // namespace
}  // namespace kv
