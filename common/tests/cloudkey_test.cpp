// The key field of the configuration exchange: IMEI, site key and version in one field.
#include <gtest/gtest.h>

#include "common/cloudkey.h"

using namespace kmx::cloud;

namespace
{

TEST(CloudKeyField, ReadsTheThreeFormsAndRefusesTheRest)
{
    struct Case {
        const char* text;
        bool ok;
        const char* imei;
        const char* key;
        unsigned version;
    };
    // A 64-character site key and version 99 make the longest field the cases accept; one more
    // character is refused below.
    const std::string longest = "350000000000011:" + std::string(64, 'k') + ",99";
    // Each case gives the text, whether it parses, and the expected IMEI, site key and version. A
    // field without a version reads as version 1.
    const Case cases[] = {
        {"350000000000011", true, "350000000000011", "", 1},
        {"1", true, "1", "", 1},
        {"350000000000011:Site-Key.2024", true, "350000000000011", "Site-Key.2024", 1},
        {"350000000000011:Site-Key.2024,3", true, "350000000000011", "Site-Key.2024", 3},
        {"350000000000011,2", true, "350000000000011", "", 2},
        {longest.c_str(), true, "350000000000011", "", 99},
        {"", false, "", "", 0},
        {"3500000000000111", false, "", "", 0},          // 16 digits
        {"35000000000001a", false, "", "", 0},           // not digits
        {"350000000000011:", false, "", "", 0},          // empty key
        {"350000000000011:short", false, "", "", 0},     // 5 characters
        {"350000000000011:two words", false, "", "", 0}, // a space
        {"350000000000011:a:bcdefghij", false, "", "", 0},
        {"350000000000011:abcdefgh,0", false, "", "", 0},
        {"350000000000011:abcdefgh,100", false, "", "", 0},
        {"350000000000011:abcdefgh,", false, "", "", 0},
        {"350000000000011:abcdefgh,1,2", false, "", "", 0},
        {":abcdefgh", false, "", "", 0},
    };
    for (const Case& c : cases) {
        const KeyFieldParse p = parseKeyField(c.text);
        ASSERT_EQ(p.field.has_value(), c.ok) << c.text << " " << p.problem;
        // A refused text must also come with a reason in problem.
        if (!c.ok) {
            EXPECT_FALSE(p.problem.empty()) << c.text;
            continue;
        }
        EXPECT_EQ(p.field->imei, c.imei);
        // The longest case lists no expected key, so its key is not compared.
        if (std::string(c.text) != longest)
            EXPECT_EQ(p.field->siteKey, c.key);
        EXPECT_EQ(p.field->version, c.version);
        // Every accepted text must come back byte for byte from keyFieldText, so a version-1 field
        // with no version part is written back with none.
        EXPECT_EQ(keyFieldText(*p.field), c.text) << "written as read";
    }
    EXPECT_FALSE(parseKeyField(longest + "9").field) << "longer than any field";
    // 65 characters is one more than the longest key the cases accept.
    EXPECT_FALSE(isSiteKey(std::string(65, 'k')));
    // Non-ASCII bytes in a key are refused even at a length that the other cases accept.
    EXPECT_FALSE(isSiteKey("abcdefg\xd0\x96"));
}

TEST(CloudKeyField, EachKeyHasAFolderOfItsOwnThatDoesNotShowTheKey)
{
    const std::string a = siteFolderName("Site-Key.2024");
    EXPECT_EQ(a, siteFolderName("Site-Key.2024"));
    EXPECT_NE(a, siteFolderName("Site-Key.2025"));
    EXPECT_NE(a, siteFolderName("site-key.2024"));
    // The folder name is a 5-character prefix and 32 upper-case hexadecimal digits, i.e. 16 bytes,
    // with no trace of the key's text.
    ASSERT_EQ(a.size(), 5u + 32u);
    EXPECT_EQ(a.substr(0, 5), "site-");
    EXPECT_EQ(a.find("Key"), std::string::npos);
    EXPECT_EQ(a.find_first_not_of("0123456789ABCDEF", 5), std::string::npos);
}

} // namespace
