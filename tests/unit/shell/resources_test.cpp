// The pages' resource table: ids, lookups by type, and when a closed
// resource really goes (at once, or with the last task that still holds it,
// never under the table's lock).
#include <gtest/gtest.h>

#include <set>

#include "shell/resources.hpp"

namespace tarvo::shell {
namespace {

// Notes its own end, and looks into the table from its destructor as a
// resource that frees something of its plugin may (a destructor run under
// the table's lock would deadlock here).
struct Noted final : Resource {
    Noted(ResourceTable* table, std::vector<std::string>& ends, std::string name)
        : table(table), ends(ends), name(std::move(name)) {}
    ~Noted() override {
        ends.push_back(table ? name + " with " + std::to_string(table->size()) + " open" : name);
    }
    ResourceTable* table;
    std::vector<std::string>& ends;
    std::string name;
};

struct Other final : Resource {};

TEST(ShellResources, IdsAreDistinctAndALookupFindsOnlyAnOpenResourceOfItsType) {
    std::vector<std::string> ends;
    ResourceTable table;
    std::set<ResourceId> ids;
    for (int i = 0; i < 5; ++i)
        ids.insert(table.add(std::make_shared<Noted>(nullptr, ends, "n" + std::to_string(i))));
    const ResourceId other = table.add(std::make_shared<Other>());
    EXPECT_EQ(ids.size(), 5u);
    EXPECT_FALSE(ids.contains(0));
    EXPECT_FALSE(ids.contains(other));
    EXPECT_EQ(table.size(), 6u);

    const ResourceId first = *ids.begin();
    ASSERT_NE(table.get<Noted>(first), nullptr);
    EXPECT_EQ(table.get<Noted>(first)->name, "n0");
    // The id of another kind of resource is no update, and the reverse.
    EXPECT_EQ(table.get<Noted>(other), nullptr);
    EXPECT_EQ(table.get<Other>(first), nullptr);
    EXPECT_EQ(table.get<Noted>(0), nullptr);
    EXPECT_EQ(table.get<Noted>(other + 100), nullptr);

    EXPECT_TRUE(table.close(first));
    EXPECT_EQ(table.get<Noted>(first), nullptr);
    // Closing twice, or an id never handed out, is refused.
    EXPECT_FALSE(table.close(first));
    EXPECT_FALSE(table.close(other + 100));
    EXPECT_EQ(unknown_resource_text(first), "resource id " + std::to_string(first) + " is invalid");
    // A new resource never takes an id that was handed out before.
    EXPECT_FALSE(ids.contains(table.add(std::make_shared<Other>())));
}

TEST(ShellResources, AClosedResourceGoesAtOnceOrWithTheLastTaskThatHoldsIt) {
    std::vector<std::string> ends;
    ResourceTable table;
    const ResourceId idle = table.add(std::make_shared<Noted>(&table, ends, "idle"));
    const ResourceId busy = table.add(std::make_shared<Noted>(&table, ends, "busy"));

    ASSERT_TRUE(table.close(idle));
    EXPECT_EQ(ends, std::vector<std::string>{"idle with 1 open"});

    std::shared_ptr<Noted> task = table.get<Noted>(busy);
    ASSERT_TRUE(table.close(busy));
    EXPECT_EQ(ends.size(), 1u) << "a task still works on it";
    EXPECT_EQ(table.get<Noted>(busy), nullptr) << "but the page can no longer reach it";
    task.reset();
    EXPECT_EQ(ends, (std::vector<std::string>{"idle with 1 open", "busy with 0 open"}));
}

TEST(ShellResources, TheResourcesLeftOpenGoWithTheTable) {
    std::vector<std::string> ends;
    {
        ResourceTable table;
        table.add(std::make_shared<Noted>(nullptr, ends, "left"));
    }
    EXPECT_EQ(ends, std::vector<std::string>{"left"});
}

}  // namespace
}  // namespace tarvo::shell
