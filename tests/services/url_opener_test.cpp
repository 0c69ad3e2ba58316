// URLs reach the opener program as one argument, never through a shell.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "ServiceTestPlatform.h"
#include "Vun_URLOpener.h"

TEST(URLOpener, PassesTheURLAsOneLiteralArgument) {
    VunServiceTest::TempRoot root;
    const std::string opener = root.Path() + "/opener";
    const std::string out = root.Path() + "/args";
    {
        std::ofstream script(opener);
        // printf reuses its format until the arguments run out, so the file holds the argument
        // count and then each argument, with a bar after every one. A URL split in two would begin
        // with "2|".
        script << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > '" << out << "'\n";
    }
    ASSERT_EQ(0, chmod(opener.c_str(), 0700));

    const std::string hostile = "https://x.org/?a=1;touch " + root.Path() + "/pwned&b=$(id)`id`";
    ASSERT_TRUE(Vun_OpenURLWithProgram(opener.c_str(), hostile.c_str()));
    std::stringstream args;
    args << std::ifstream(out).rdbuf();
    EXPECT_EQ("1|" + hostile + "|", args.str());
    // Had a shell parsed the URL, the semicolon would have ended one command and touch would have
    // created this file.
    EXPECT_NE(0, access((root.Path() + "/pwned").c_str(), F_OK));

    EXPECT_FALSE(Vun_OpenURLWithProgram(opener.c_str(), "--help"));
    EXPECT_FALSE(Vun_OpenURLWithProgram(opener.c_str(), ""));
    EXPECT_FALSE(Vun_OpenURLWithProgram((root.Path() + "/missing").c_str(), "https://x"));
    EXPECT_FALSE(Vun_OpenURLWithProgram("false", "https://x"));
}
