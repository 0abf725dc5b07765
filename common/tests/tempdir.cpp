/*
 * Makes a uniquely named folder under the system temporary folder for one test and removes it with
 * its contents when the TempDir goes away; readFile and writeFile move whole files as raw bytes.
 */
#include "tempdir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kmx::test
{

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "kmxtest.XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so path_ then holds the created name.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // Owner rights are added first so a folder a test made unreadable can still be removed; the
    // error_code forms keep the destructor from throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeFile(const std::string& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

} // namespace kmx::test
