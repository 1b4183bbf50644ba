// The name this machine announces: derived from the host name and a per-install identifier
// kept in a file, stable across restarts.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/discovery/identity.hpp"

namespace tavrolin::app {
namespace {
namespace fs = std::filesystem;

// Follows the announced name through its steps: a host name becomes a display name, that becomes a
// DNS label, and a six-digit suffix made from the name and the stored identifier is joined to
// both. The Identity tests work on plain strings, while the InstallId tests let the identifier
// file be created, reused, replaced or refused in a temporary directory of their own.
const std::string SAMPLE_ID = "2f1c7a52-8d0e-4b7e-9a4c-3f5e6d7c8b9a";

// `label` is expected from the device name, not from the raw host, so the fallback name is
// sanitized as well.
struct NameCase {
    std::optional<std::string> host;
    std::string device_name;
    std::string label;
};

// In the label, letters become lower case, other characters become a hyphen and outer hyphens go:
// "--Büro PC--" gives "b-ro-pc", the two-byte ü counting once. A name with nothing left gives
// "device".
TEST(Identity, DeviceNameAndLabelFromTheHostName) {
    const std::vector<NameCase> cases{
        {"Mac-Studio.local", "Mac-Studio.local", "mac-studio-local"},
        {"localhost", "Tavrolin-Device", "tavrolin-device"},
        {"", "Tavrolin-Device", "tavrolin-device"},
        {"   ", "Tavrolin-Device", "tavrolin-device"},
        {std::nullopt, "Tavrolin-Device", "tavrolin-device"},   // the system could not say
        {"box\xff", "Tavrolin-Device", "tavrolin-device"},       // not UTF-8
        {" \tbox-7 \n", "box-7", "box-7"},
        {"--B\xc3\xbcro PC--", "--B\xc3\xbcro PC--", "b-ro-pc"},  // one hyphen per character
        {"!?*", "!?*", "device"},
        {"\xc3\xbc.\xc3\xbc", "\xc3\xbc.\xc3\xbc", "device"},
        {"a__b", "a__b", "a--b"},                                 // runs are kept
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host.value_or("<none>"));
        const auto name = device_name_from_host(c.host);
        EXPECT_EQ(name, c.device_name);
        EXPECT_EQ(sanitize_label(name), c.label);
    }
}

TEST(Identity, InstanceAndHostNamesCarryTheSuffix) {
    const std::string suffix = suffix_from("Mac-Studio.local", SAMPLE_ID);
    EXPECT_TRUE(std::regex_match(suffix, std::regex("[0-9a-f]{6}"))) << suffix;
    // The instance name keeps case and dots for people to read, while the host name below uses the
    // label.
    EXPECT_EQ(instance_name_for("Mac-Studio.local", suffix), "Tavrolin-Mac-Studio.local-" + suffix);
    EXPECT_EQ(host_name_for(sanitize_label("Mac-Studio.local"), suffix), "tavrolin-mac-studio-local-" + suffix + ".local.");
}

TEST(Identity, SuffixIsPinned) {
    // A change here renames every installed copy on its peers' screens.
    EXPECT_EQ(suffix_from("Mac-Studio.local", SAMPLE_ID), "7b0272");
    // The empty identifier is what load_or_create_install_id answers without a directory, so it
    // must still give a suffix.
    EXPECT_EQ(suffix_from("Tavrolin-Device", ""), "a4a395");
    // Changing either input alone has to change the suffix.
    EXPECT_NE(suffix_from("Mac-Studio.local", SAMPLE_ID), suffix_from("Mac-Studio.local", "another-id"));
    EXPECT_NE(suffix_from("Mac-Studio.local", SAMPLE_ID), suffix_from("Mac-Studio.lan", SAMPLE_ID));
}

// `base` plays the user data directory. SetUp does not create the "tavrolin" directory below it,
// so the code under test has to.
class InstallId : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tavrolin-identity.XXXXXX";
        base = mkdtemp(pattern);
        file = base / "tavrolin" / "install_id";
    }
    void TearDown() override { fs::remove_all(base); }

    void write(const std::string& content) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
    }
    // Reads every byte unaltered, so a stray line end would show; a missing file reads as empty.
    std::string stored() const {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path base;
    fs::path file;
};

TEST_F(InstallId, IsCreatedOnceAndReused) {
    const std::string first = load_or_create_install_id(base);
    // The pattern of a random (version 4) UUID: the third group starts with 4 and the fourth with
    // 8, 9, a or b.
    EXPECT_TRUE(std::regex_match(first, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"))) << first;
    EXPECT_EQ(stored(), first);  // no line end
    EXPECT_EQ(load_or_create_install_id(base), first);
}

TEST_F(InstallId, StoredTextIsTrimmedAndBlankCountsAsMissing) {
    write("  my-id \n");
    EXPECT_EQ(load_or_create_install_id(base), "my-id");
    write(" \n\t ");
    const std::string fresh = load_or_create_install_id(base);
    // 32 hex digits and four hyphens.
    EXPECT_EQ(fresh.size(), 36u);
    EXPECT_EQ(stored(), fresh);
}

TEST_F(InstallId, AnUnwritablePlaceStillGivesAnIdentifierForThisRun) {
    // A regular file in the directory's place blocks creation even for root, whom permission bits
    // would not stop.
    std::ofstream(base / "tavrolin") << "a file where the directory should be";
    const std::string id = load_or_create_install_id(base);
    EXPECT_EQ(id.size(), 36u);
    EXPECT_NE(load_or_create_install_id(base), id);  // nothing could be kept
}

TEST_F(InstallId, NoPlaceAtAllGivesTheEmptyIdentifier) {
    // Without a directory the answer is empty, not random, so the suffix then depends on the name
    // alone and stays the same between runs.
    EXPECT_EQ(load_or_create_install_id(std::nullopt), "");
}

TEST_F(InstallId, StableSuffixFollowsTheFileInTheUserDataDirectory) {
    // The last argument replaces a value already in the environment, so the user's real data
    // directory is not touched.
    ASSERT_EQ(setenv("XDG_DATA_HOME", base.c_str(), 1), 0);
    const std::string first = stable_suffix("box");
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(stable_suffix("box"), first);
    EXPECT_EQ(suffix_from("box", stored()), first);
    // With the file gone a new identifier is made, which shows that the suffix really comes from
    // the file.
    fs::remove(file);
    EXPECT_NE(stable_suffix("box"), first);
}

}  // namespace
}  // namespace tavrolin::app
