// Per-user folders from the XDG environment.

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/paths.hpp"

using namespace tarvo::platform;

namespace {

// A null value unsets the variable, so rows can tell a missing variable from an empty one.
void set_or_unset(const char* name, const char* value) {
    if (value) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
}

}  // namespace

TEST(LifecyclePaths, FoldersFollowTheEnvironment) {
    struct Case {
        const char* home;
        const char* data;
        const char* config;
        const char* cache;
        const char* runtime;
        const char* expected_data;
        const char* expected_config;
        const char* expected_runtime;
    };
    // The first row uses each variable as given, with the app folder appended to the data and
    // runtime folders but not to the config folder. The second row falls back to folders under
    // HOME.
    const Case cases[] = {
        {"/h", "/d", "/c", "/k", "/r", "/d/com.oskvarin.tarvo", "/c", "/r/com.oskvarin.tarvo"},
        {"/h", nullptr, nullptr, nullptr, nullptr, "/h/.local/share/com.oskvarin.tarvo",
         "/h/.config", "/h/.cache/com.oskvarin.tarvo"},
        // Empty and relative values are ignored, as the base-directory rules say.
        {"/h", "", "", "", "", "/h/.local/share/com.oskvarin.tarvo", "/h/.config",
         "/h/.cache/com.oskvarin.tarvo"},
        {"/h", "rel", "rel", "rel", "rel", "/h/.local/share/com.oskvarin.tarvo", "/h/.config",
         "/h/.cache/com.oskvarin.tarvo"},
        // No runtime folder: the cache folder, as GLib does.
        {"/h", nullptr, nullptr, "/k", nullptr, "/h/.local/share/com.oskvarin.tarvo", "/h/.config",
         "/k/com.oskvarin.tarvo"},
    };
    // All five variables are set or cleared on every pass, so no row inherits a value from the one
    // before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected_data);
        set_or_unset("HOME", c.home);
        set_or_unset("XDG_DATA_HOME", c.data);
        set_or_unset("XDG_CONFIG_HOME", c.config);
        set_or_unset("XDG_CACHE_HOME", c.cache);
        set_or_unset("XDG_RUNTIME_DIR", c.runtime);
        auto data = local_data_dir();
        auto config = config_home();
        auto runtime = runtime_dir();
        ASSERT_TRUE(data && config && runtime);
        EXPECT_EQ(data.value(), c.expected_data);
        EXPECT_EQ(config.value(), c.expected_config);
        EXPECT_EQ(runtime.value(), c.expected_runtime);
    }
}

TEST(LifecyclePaths, WithoutHomeThePasswordEntryServes) {
    // With HOME and XDG_DATA_HOME both unset, home_dir must still return an absolute path, and the
    // data folder is derived from that path.
    unsetenv("HOME");
    unsetenv("XDG_DATA_HOME");
    auto home = home_dir();
    ASSERT_TRUE(home) << home.error();
    EXPECT_TRUE(home.value().is_absolute());
    EXPECT_EQ(local_data_dir().value(), home.value() / ".local/share/com.oskvarin.tarvo");
}
