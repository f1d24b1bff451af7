#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h:
#include <dpapi.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/messenger/OwnKeyTest.h"

// The key's file on Windows: protected for the user by DPAPI.
namespace zv::messenger {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::WriteBytes;

// The file's bytes unprotected by DPAPI for this user; empty when they cannot be.
std::string Unprotected(const std::string& blob) {
    DATA_BLOB input{static_cast<DWORD>(blob.size()),
                    reinterpret_cast<BYTE*>(const_cast<char*>(blob.data()))};
    DATA_BLOB output{};
    if (!CryptUnprotectData(&input, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN,
                            &output)) {
        return {};
    }
    std::string bytes(reinterpret_cast<const char*>(output.pbData), output.cbData);
    LocalFree(output.pbData);
    return bytes;
}

TEST_F(OwnKeyTest, TheFileHoldsTheKeyOnlyProtected) {
    const fs::path path = folder_ / L"ключи" / "private-key";
    const ipmsg::RsaKeyPair key = LoadOrCreateOwnKey(path);
    const std::string blob = ReadBytes(path);
    const std::string stored = key.Store();
    ASSERT_NE(stored.find("private-key"), std::string::npos);
    EXPECT_EQ(blob.find("private-key"), std::string::npos);
    EXPECT_EQ(blob.find(key.Public().Modulus().substr(0, 32)), std::string::npos);
    EXPECT_EQ(Unprotected(blob), stored);
}

// DPAPI checks what it unprotects: a change anywhere in the blob is found.
TEST_F(OwnKeyTest, RefusesAChangedBlobAndLeavesItAsItWas) {
    const fs::path path = folder_ / "private-key";
    LoadOrCreateOwnKey(path);
    const std::string blob = ReadBytes(path);
    for (const std::size_t at : {blob.size() / 2, blob.size() - 1}) {
        SCOPED_TRACE(at);
        std::string changed = blob;
        changed[at] = static_cast<char>(changed[at] ^ 0x01);
        WriteBytes(path, changed);
        ExpectRefused(path, "left as it is");
    }
}

}  // namespace
}  // namespace zv::messenger
