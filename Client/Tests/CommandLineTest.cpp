/*
 * Checks how CCommandLine turns a command line into login parameters, run flags, a replay path and
 * an error text. Text input goes through the constructor, which cuts it at blanks and tabs, while
 * an argument array goes through fromArguments, which keeps each argument whole. The cases pin the
 * parsing rules first, then the token limits, and last the masking of secrets in the caller's
 * arguments. The final case repeats the masking check on a separate process and reads its printed
 * output.
 */
#include "Client/CCommandLine.h"
#include "Common/Protocol/GameMessages.h"

#include "IKernel/Tests/ImageFileTestSupport.h"

#include "OrvaneTestPaths.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace
{
    // One command line with the state expected after parsing it. An option that is missing or
    // ignored leaves its default: authID -1, port 7778, empty strings, and client true.
    struct SCommandLineCase
    {
        const char* line;
        std::int32_t authID;
        const char* authToken;
        const char* host;
        std::int32_t port;
        const char* userName;
        bool localServer;
        bool noLauncher;
        bool client;
        bool complete;
    };
}

TEST(CommandLineTest, OptionsFillTheLoginAndRunFlags)
{
    // Option names match in any letter case but only as whole words, so -serverpassword does not
    // switch on the local server. A repeated option takes the last value, hence 9001. A
    // non-numeric number reads as 0, and an authID of 0 still counts as complete, unlike the
    // default -1.
    const SCommandLineCase cases[] = {
        {"-auth 42 tok -host h -username u", 42, "tok", "h", 7778, "u", false, false, true, true},
        // Not enough tokens after an option: it is ignored.
        {"-username u -auth 5", -1, "", "", 7778, "u", false, false, true, false},
        {"-auth", -1, "", "", 7778, "", false, false, true, false},
        {"-host", -1, "", "", 7778, "", false, false, true, false},
        // The empty token between two blanks is the host; the next word is read as an option.
        {"-host  -nolauncher", -1, "", "", 7778, "", false, true, true, false},
        {"-port abc", -1, "", "", 0, "", false, false, true, false},
        {"-PORT 9000 -port 9001", -1, "", "", 9001, "", false, false, true, false},
        {"-SeRvEr", -1, "", "", 7778, "", true, false, true, false},
        {"-serverpassword", -1, "", "", 7778, "", false, false, true, false},
        // A value is never examined as an option, and values keep their case; quotes are plain bytes.
        {"-username -Server\t-dedicated -HOST \"My", -1, "", "\"My", 7778, "-Server", false, false, false, false},
        {"-auth x y -host h -username u", 0, "y", "h", 7778, "u", false, false, true, true},
    };
    for (const SCommandLineCase& c : cases)
    {
        // Puts the command line into the failure message, since every row shares the same
        // expectations.
        SCOPED_TRACE(c.line);
        CCommandLine commandLine(c.line);
        const SLoginParameters& login = commandLine.getLogin();
        EXPECT_EQ(login.m_authID, c.authID);
        EXPECT_STREQ(login.m_authToken.getBuffer(), c.authToken);
        EXPECT_STREQ(login.m_host.getBuffer(), c.host);
        EXPECT_EQ(login.m_port, c.port);
        EXPECT_STREQ(login.m_userName.getBuffer(), c.userName);
        EXPECT_EQ(commandLine.isLocalServer(), c.localServer);
        EXPECT_EQ(commandLine.isNoLauncher(), c.noLauncher);
        EXPECT_EQ(commandLine.isClient(), c.client);
        EXPECT_EQ(login.isComplete(), c.complete);
    }
}

TEST(CommandLineTest, ReplayNamesTheFileThatFollowsIt)
{
    EXPECT_STREQ(CCommandLine("-nolauncher -REPLAY $User/replay.bin -server").getReplayPath().getBuffer(),
                 "$User/replay.bin");
    EXPECT_TRUE(CCommandLine("-nolauncher").getReplayPath().isEmpty());
    // Without a file the option is ignored.
    EXPECT_TRUE(CCommandLine("-replay").getReplayPath().isEmpty());
}

TEST(CommandLineTest, AUserNameLongerThanALoginCarriesIsAnError)
{
    // The limit is inclusive: 32 bytes pass with an empty error, 33 fail. The expected messages
    // spell out 32, so they must change along with C_MAX_PLAYER_NAME.
    EXPECT_EQ(CCommandLine(("-username " + std::string(C_MAX_PLAYER_NAME, 'n')).c_str()).getError(), "");
    EXPECT_EQ(CCommandLine(("-username " + std::string(C_MAX_PLAYER_NAME + 1, 'n')).c_str()).getError(),
              "-username: a name may have at most 32 bytes; this one has 33");
    // A valid option after the bad name does not clear the error, and the message gives the full
    // length of 900.
    EXPECT_EQ(CCommandLine(("-host h -username " + std::string(900, 'n') + " -auth 1 t").c_str()).getError(),
              "-username: a name may have at most 32 bytes; this one has 900");
}

TEST(CommandLineTest, TokensAreCutAtEverySeparatorUpToTheLimit)
{
    CCommandLine empty(nullptr);
    // Null text still yields one empty token. The assertion stops the test before an index could
    // run past the end.
    ASSERT_EQ(empty.getTokenCount(), 1u);
    EXPECT_STREQ(empty.getTokens()[0], "");

    // Four separators give five tokens, because leading, trailing and doubled separators each
    // produce an empty one.
    CCommandLine mixed(" a\t\tb ");
    const std::vector<std::string> expected = {"", "a", "", "b", ""};
    ASSERT_EQ(mixed.getTokenCount(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(mixed.getTokens()[i], expected[i]);
    }

    // 300 blanks: 250 empty tokens cut, then the unsplit rest of 50 blanks.
    const std::string blanks(300, ' ');
    CCommandLine many(blanks.c_str());
    // The unsplit rest counts towards the limit, so the last index is 250. The indexes below
    // depend on that value.
    ASSERT_EQ(many.getTokenCount(), CCommandLine::C_MAX_TOKENS);
    EXPECT_STREQ(many.getTokens()[249], "");
    EXPECT_EQ(std::string(many.getTokens()[250]), std::string(50, ' '));

    // The tokens live in the object's own copy, not in the caller's text.
    std::string line = "-host h";
    CCommandLine copied(line.c_str());
    // Overwriting with the same length keeps the string's buffer in place, so a token still
    // pointing into it would now read "x".
    line.assign(line.size(), 'x');
    EXPECT_STREQ(copied.getTokens()[1], "h");
}

TEST(CommandLineTest, EachArgumentIsOneTokenAndSecretsAreMaskedOnceCopied)
{
    // These are writable arrays rather than literals because fromArguments overwrites the secrets
    // in place.
    char program[] = "client", auth[] = "-auth", id[] = "42", token[] = "tok en", host[] = "-host", h[] = "h",
         password[] = "-ServerPassword", secret[] = "pw", user[] = "-username", u[] = "u", replay[] = "-replay",
         path[] = "/home/p/Orvane Studios/Korvessa/replay.bin";
    char* argv[] = {program, auth, id, token, host, h, password, secret, user, u, replay, path, nullptr};
    // The count of 12 leaves out the closing null. The program name does not become a token, which
    // leaves 11.
    const auto commandLine = CCommandLine::fromArguments(12, argv);
    // Each argument is one token, blanks and all.
    EXPECT_EQ(commandLine->getTokenCount(), 11u);
    EXPECT_STREQ(commandLine->getLogin().m_authToken.getBuffer(), "tok en");
    EXPECT_STREQ(commandLine->getLogin().m_serverPassword.getBuffer(), "pw");
    EXPECT_STREQ(commandLine->getReplayPath().getBuffer(), "/home/p/Orvane Studios/Korvessa/replay.bin");
    // The mask has one asterisk per byte, six for "tok en", while the login above still holds the
    // real text. The ID, host and user name stay readable.
    EXPECT_STREQ(argv[3], "******");
    EXPECT_STREQ(argv[7], "**");
    EXPECT_STREQ(argv[2], "42");
    EXPECT_STREQ(argv[5], "h");
    EXPECT_STREQ(argv[9], "u");
}

TEST(CommandLineTest, TheProcessArgumentListNeverShowsTheSecrets)
{
    const std::string command = std::string(ORVANE_COMMAND_LINE_PROBE) +
                                " -auth 7 hunter2 -host example.org -serverpassword swordfish -username pilot";
    // Starts as a failure value, so the check below passes only if the run reports 0.
    int status = -1;
    const std::string output = Orvane::Engine::Testing::runCommand(command, &status);
    ASSERT_EQ(status, 0);
    // Only the first line holds the argument list. The later lines print the secrets on purpose,
    // so searching the whole output for them would fail.
    const std::string shown = output.substr(0, output.find('\n'));
    EXPECT_NE(shown.find("|-auth|7|*******|-host|example.org|-serverpassword|*********|-username|pilot|"),
              std::string::npos)
        << shown;
    EXPECT_EQ(shown.find("hunter2"), std::string::npos);
    EXPECT_EQ(shown.find("swordfish"), std::string::npos);
    // Shows that the probe still received both secrets even though its argument list is masked.
    EXPECT_NE(output.find("\nhunter2\nswordfish\n"), std::string::npos) << output;
}
