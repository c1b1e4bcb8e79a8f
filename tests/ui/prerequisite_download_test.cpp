#include "launcher/ui/prerequisite_download.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "launcher/core/limits.h"

TEST(PrerequisiteDownload, TheParameterCarriesThreeWords) {
  char text[kDownloadParameter];
  ASSERT_TRUE(FormatDownloadParameter("http://dl/x.exe", 299624, kDownloadFolderWord, text, sizeof(text)));
  EXPECT_STREQ(text, "http://dl/x.exe 299624 Talvenor Installer");
  DownloadRequest r;
  ASSERT_TRUE(ParseDownloadParameter(text, &r));
  EXPECT_STREQ(r.address, "http://dl/x.exe");
  EXPECT_EQ(r.size, 299624u);
  EXPECT_STREQ(r.folder, "Talvenor");  // the first word only
  EXPECT_FALSE(FormatDownloadParameter(std::string(600, 'a').c_str(), 1, "f", text, sizeof(text)));

  const struct {
    const char* parameter;
    bool ok;
    const char* address;
    std::uint32_t size;
    const char* folder;
  } cases[] = {
      {"  ftp://h/a.exe\t4294967295  F  ", true, "ftp://h/a.exe", 4294967295u, "F"},
      {"http://h/a.exe 12", true, "http://h/a.exe", 12, ""},
      {"http://h/a.exe", true, "http://h/a.exe", 0, ""},
      {"http://h/a.exe x12 F", true, "http://h/a.exe", 0, ""},  // reading stops at the size
      {"http://h/a.exe -5 F", true, "http://h/a.exe", 0, ""},
      {"http://h/a.exe 4294967296 F", true, "http://h/a.exe", 0, ""},
      {"", false, "", 0, ""},
      {"   ", false, "", 0, ""},
  };
  for (const auto& c : cases) {
    DownloadRequest q;
    EXPECT_EQ(ParseDownloadParameter(c.parameter, &q), c.ok) << c.parameter;
    EXPECT_STREQ(q.address, c.address) << c.parameter;
    EXPECT_EQ(q.size, c.size) << c.parameter;
    EXPECT_STREQ(q.folder, c.folder) << c.parameter;
  }
  const std::string longest = "http://h/" + std::string(263 - 9, 'a');
  EXPECT_TRUE(ParseDownloadParameter((longest + " 1 F").c_str(), &r));
  EXPECT_FALSE(ParseDownloadParameter((longest + "a 1 F").c_str(), &r));
  EXPECT_FALSE(ParseDownloadParameter(("a 1 " + std::string(264, 'f')).c_str(), &r));
}

TEST(PrerequisiteDownload, FtpAddresses) {
  const struct {
    const char* address;
    bool ok;
    const char* user;
    const char* password;
    const char* server;
    unsigned port;
    const char* directory;
    const char* file;
  } cases[] = {
      {"ftp://dl.example/pub/dx/dxsetup.exe", true, "", "", "dl.example", 21, "/pub/dx/", "dxsetup.exe"},
      {"ftp://me:secret@dl.example/x.exe", true, "me", "secret", "dl.example", 21, "/", "x.exe"},
      {"ftp://me@dl.example/a/x.exe", true, "me", "", "dl.example", 21, "/a/", "x.exe"},
      {"ftp://127.0.0.1:2121/a/b/x.exe", true, "", "", "127.0.0.1", 2121, "/a/b/", "x.exe"},
      {"ftp://u:p@127.0.0.1:2121/x.exe", true, "u", "p", "127.0.0.1", 2121, "/", "x.exe"},
      {"ftp://dl.example/pub/", false, "", "", "", 21, "", ""},
      {"ftp://dl.example", false, "", "", "", 21, "", ""},
      {"ftp:dl.example/x.exe", false, "", "", "", 21, "", ""},
      {"ftp:///x.exe", false, "", "", "", 21, "", ""},
      {"ftp://h:99999/x.exe", false, "", "", "", 21, "", ""},
      {"http://dl.example/x.exe", false, "", "", "", 21, "", ""},
  };
  for (const auto& c : cases) {
    FtpAddress a;
    EXPECT_EQ(ParseFtpAddress(c.address, &a), c.ok) << c.address;
    if (!c.ok) continue;
    EXPECT_STREQ(a.user, c.user) << c.address;
    EXPECT_STREQ(a.password, c.password) << c.address;
    EXPECT_STREQ(a.server, c.server) << c.address;
    EXPECT_EQ(a.port, c.port) << c.address;
    EXPECT_STREQ(a.directory, c.directory) << c.address;
    EXPECT_STREQ(a.file, c.file) << c.address;
  }
  FtpAddress a;
  EXPECT_TRUE(ParseFtpAddress(("ftp://" + std::string(31, 'u') + "@h/x").c_str(), &a));
  EXPECT_FALSE(ParseFtpAddress(("ftp://" + std::string(32, 'u') + "@h/x").c_str(), &a));
  EXPECT_TRUE(ParseFtpAddress(("ftp://h/" + std::string(127, 'f')).c_str(), &a));
  EXPECT_FALSE(ParseFtpAddress(("ftp://h/" + std::string(128, 'f')).c_str(), &a));
  EXPECT_FALSE(ParseFtpAddress(("ftp://h/" + std::string(127, 'd') + "/x").c_str(), &a));
}

// Each case reads as "user|password|server|port|object", or "" when the address is refused.
TEST(PrerequisiteDownload, HttpAddresses) {
  const auto read = [](const char* address) -> std::string {
    HttpAddress a;
    if (!ParseHttpAddress(address, &a)) return "";
    return std::string(a.user) + "|" + a.password + "|" + a.server + "|" + std::to_string(a.port) + "|" + a.object;
  };
  const std::pair<const char*, const char*> cases[] = {
      {"http://dl.example/dx/dxwebsetup.exe", "||dl.example|80|/dx/dxwebsetup.exe"},
      {"HTTP://dl.example/x.exe?v=2#top", "||dl.example|80|/x.exe?v=2#top"},
      {"http://127.0.0.1:8080/a/x.exe", "||127.0.0.1|8080|/a/x.exe"},
      {"http://me:secret@dl.example:81/x.exe", "me|secret|dl.example|81|/x.exe"},
      {"http://dl.example", "||dl.example|80|/"},
      {"http:///x.exe", ""},
      {"http://h:0/x.exe", ""},
      {"http://h:65536/x.exe", ""},
      {"http://h:8o/x.exe", ""},
      {"http://h:/x.exe", ""},
      {"https://dl.example/x.exe", ""},
      {"ftp://dl.example/x.exe", ""},
      {"dl.example/x.exe", ""},
      {nullptr, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.first), c.second) << (c.first != nullptr ? c.first : "null");
  EXPECT_NE(read(("http://h/" + std::string(258, 'f')).c_str()), "");
  EXPECT_EQ(read(("http://h/" + std::string(259, 'f')).c_str()), "");
}

TEST(PrerequisiteDownload, TheLocalNameStaysInsideTheTargetFolder) {
  const struct {
    const char* address;
    const char* name;  // "" when refused
  } cases[] = {
      {"http://dl.example/msxml/msxml6.msi", "msxml6.msi"},
      {"http://dl.example/get/dxwebsetup.exe?lang=zh-tw#top", "dxwebsetup.exe"},
      {"http://dl.example/\xb3\x5c\xa5\x69.exe", "\xb3\x5c\xa5\x69.exe"},  // 許可: second byte 0x5C
      {"http://dl.example/", ""},
      {"http://dl.example/?file=x.exe", ""},
      {"http://dl.example/a\\..\\..\\evil.exe", ""},
      {"http://dl.example/..", ""},
      {"http://dl.example/x.exe.", ""},
      {"http://dl.example/c:x.exe", ""},
      {"http://dl.example/x\x01.exe", ""},
  };
  for (const auto& c : cases) {
    char name[kMaxPath] = "old";
    EXPECT_EQ(DownloadFileName(c.address, name, sizeof(name)), c.name[0] != '\0') << c.address;
    EXPECT_STREQ(name, c.name) << c.address;
  }
  char small[4];
  EXPECT_FALSE(DownloadFileName("http://h/abcd", small, sizeof(small)));
  EXPECT_FALSE(DownloadFileName(nullptr, small, sizeof(small)));
}

TEST(PrerequisiteDownload, ProgressAndCompleteness) {
  EXPECT_EQ(DownloadPercent(0, 299624), 0);
  EXPECT_EQ(DownloadPercent(149812, 299624), 50);
  EXPECT_EQ(DownloadPercent(299624, 299624), 100);
  EXPECT_EQ(DownloadPercent(400000, 299624), 100);
  EXPECT_EQ(DownloadPercent(5, 0), 0);
  // Large installers: the percentage does not wrap round 32 bits.
  EXPECT_EQ(DownloadPercent(90000000, 100000000), 90);

  const struct {
    std::uint64_t received;
    std::uint32_t expected;
    std::int64_t announced;
    bool readFailed;
    bool complete;
  } cases[] = {
      {299624, 299624, 299624, false, true}, {299624, 299624, -1, false, true}, {299624, 0, 299624, false, true},
      {100000, 299624, 299624, false, false}, {100000, 299624, -1, false, false}, {100000, 0, 299624, false, false},
      {299624, 299624, 299624, true, false},  {0, 0, -1, false, false},            {299625, 299624, -1, false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DownloadComplete(c.received, c.expected, c.announced, c.readFailed), c.complete)
        << c.received << " " << c.expected << " " << c.announced << " " << c.readFailed;
  }
}
