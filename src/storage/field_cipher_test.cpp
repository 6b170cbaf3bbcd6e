/*
 * Checks FieldCipher, machineID and the base64 helpers through their public functions. The cipher
 * tests feed the output of encryptField back into decryptField, either on the same cipher, on a
 * second one with the same identifier or on one with a different identifier. Injected machine
 * sources stand in for the real machine files and host name, so the derived keys do not depend on
 * where the tests run. The last two tests cover how an identifier is chosen and which texts the
 * decoder refuses.
 */
#include "storage/field_cipher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <vector>

#include "storage/test_db.h"

namespace lumivane::storage {
namespace {

using lumivane::testing::TempDir;
using testing::FixedMachine;

TEST(FieldCipher, EncryptsWithAFreshNonceEveryTime) {
  FieldCipher cipher(FixedMachine("machine-a"));
  const std::string token = "fcm:APA91bH-token/with+odd=chars";
  auto a = cipher.encryptField(token);
  // The same text goes through the same cipher twice, so only the nonce can make the two results
  // differ.
  auto b = cipher.encryptField(token);
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_NE(*a, *b);
  EXPECT_EQ(a->find(token), std::string::npos);
  // URL-safe alphabet, no padding: nonce(12) + text + tag(16) bytes.
  EXPECT_EQ(
      a->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
      std::string::npos);
  // Unpadded base64 takes 4n/3 characters rounded up. The token has 32 bytes, so 12 + 32 + 16 = 60
  // bytes give 80 characters with no remainder to add.
  EXPECT_EQ(a->size(), (12 + token.size() + 16) * 4 / 3 + ((12 + token.size() + 16) % 3 ? 1 : 0));
  EXPECT_EQ(*cipher.decryptField(*a), token);
  EXPECT_EQ(*cipher.decryptField(*b), token);
  // Another cipher with the same machine key reads them (a restart).
  FieldCipher again(FixedMachine("machine-a"));
  EXPECT_EQ(*again.decryptField(*a), token);
}

TEST(FieldCipher, ValuesItCannotDecryptComeBackAsStored) {
  FieldCipher cipher(FixedMachine("machine-a"));
  FieldCipher other_machine(FixedMachine("machine-b"));
  auto sealed = cipher.encryptField("secret payload");
  ASSERT_TRUE(sealed);
  std::string tampered = *sealed;
  // Swaps one character for another of the alphabet, so the text still decodes to the same length
  // and only authentication can refuse it. The 14-byte text seals to 42 bytes, or 56 characters;
  // character 28 starts at byte 21, inside the ciphertext.
  tampered[tampered.size() / 2] = tampered[tampered.size() / 2] == 'A' ? 'B' : 'A';

  const std::string cases[] = {
      "dGVzdA",              // decodes, shorter than nonce + tag
      "plain-token:APA91b",  // not base64url
      "abc=",                // padding is not ours
      tampered,              // fails authentication
      std::string(40, 'A'),  // decodes to zeros, fails authentication
  };
  for (const auto& stored : cases) {
    SCOPED_TRACE(stored);
    auto plain = cipher.decryptField(stored);
    ASSERT_TRUE(plain);
    EXPECT_EQ(*plain, stored);
  }
  auto moved = other_machine.decryptField(*sealed);
  ASSERT_TRUE(moved);
  EXPECT_EQ(*moved, *sealed);
}

TEST(FieldCipher, EmptyStaysEmpty) {
  FieldCipher cipher(FixedMachine("machine-a"));
  EXPECT_EQ(*cipher.encryptField(""), "");
  EXPECT_EQ(*cipher.decryptField(""), "");
}

TEST(FieldCipher, MissingMachineIdentifierFailsForTheWholeRun) {
  // Atomic because the host name callback may run on whichever of the threads below gets there
  // first.
  std::atomic<int> asked{0};
  MachineIDSource none;
  none.files = {"/nonexistent/machine-id"};
  none.hostname = [&asked] {
    ++asked;
    return Result<std::string>(Error{"no host name"});
  };
  FieldCipher cipher(none);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { (void)cipher.machineKey(); });
  for (auto& t : threads) t.join();
  auto enc = cipher.encryptField("x");
  ASSERT_FALSE(enc);
  EXPECT_EQ(enc.error().message, "encryptField: machineKey: hostname fallback: no host name");
  auto dec = cipher.decryptField("x");
  ASSERT_FALSE(dec);
  EXPECT_EQ(dec.error().message, "decryptField: machineKey: hostname fallback: no host name");
  // Empty text is answered before the key is needed, so it succeeds even on a cipher whose key
  // failed.
  EXPECT_EQ(*cipher.encryptField(""), "");
  // Four threads and the later encrypt and decrypt calls share one derivation attempt; the failure
  // is remembered, not retried.
  EXPECT_EQ(asked.load(), 1);
}

TEST(MachineID, FirstNonEmptyFileThenHostName) {
  TempDir dir;
  const std::string empty = dir.File("empty-id");
  const std::string second = dir.File("dbus-id");
  { std::ofstream(empty) << "  \n"; }
  { std::ofstream(second) << "4f1c2e9a0b\n"; }
  auto host = [] { return Result<std::string>("desk-7"); };

  struct Case {
    const char* name;
    std::vector<std::string> files;
    std::string want;
  };
  const Case cases[] = {
      {"missing then file", {dir.File("missing"), second}, "4f1c2e9a0b"},
      {"blank file skipped", {empty, second}, "4f1c2e9a0b"},
      {"no file", {dir.File("missing"), empty}, "desk-7"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto id = machineID(MachineIDSource{c.files, host});
    ASSERT_TRUE(id) << id.error().message;
    EXPECT_EQ(*id, c.want);
  }
  // Different identifiers give different keys.
  FieldCipher a(MachineIDSource{{second}, host});
  // With no files listed, the identifier is "desk-7" from the host callback, while the other
  // cipher uses the file's text.
  FieldCipher b(MachineIDSource{{}, host});
  EXPECT_NE(*a.machineKey(), *b.machineKey());
}

TEST(Base64URL, RoundTripsAndRefusesForeignText) {
  const std::vector<std::string> inputs = {"",    "f",    "fo",
                                           "foo", "foob", std::string("\xff\xfe\x00\x01", 4)};
  for (const std::string& bytes : inputs) {
    std::string back;
    ASSERT_TRUE(Base64URLDecode(Base64URLEncode(bytes), &back));
    EXPECT_EQ(back, bytes);
  }
  // The bits regroup as 62, 63 and 60, which covers both characters where this alphabet differs
  // from standard base64 ("+/8" there).
  EXPECT_EQ(Base64URLEncode("\xfb\xff"), "-_8");
  std::string out;
  // In order: padding, the standard alphabet's characters, a length that leaves one lone character
  // (6 bits, less than a byte), and a space.
  for (const char* bad : {"Zm9v=", "a+b/", "abcde", "ab cd"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(Base64URLDecode(bad, &out));
  }
}

}  // namespace
}  // namespace lumivane::storage
