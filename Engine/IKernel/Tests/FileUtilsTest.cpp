/*
 * Checks the path and file helpers: the table of $ aliases, the steps from a name to a full path,
 * and the queries and changes made on files and folders. The alias table is shared by the static
 * functions, so a test that needs it holds an alias scope, which also supplies the temporary
 * folder behind $Temp. Resolved names are written with backslashes, yet file access still reaches
 * the real paths, also when the case of a name differs. Queries on missing paths answer false or
 * zero, while refused changes mostly throw, and the tests compare the exact text.
 */
#include "IKernel/Debugging/CException.h"
#include "IKernel/System/CFileName.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/Types/CArray.h"
#include "LogCapture.h"
#include "ReadelfVersion.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace Orvane::Engine;
using namespace Orvane::Engine::Testing;

namespace
{
    // Returns the text of the expected exception. Another engine exception comes back with a
    // prefix, so the failed comparison shows what was thrown instead. The handler for E has to
    // stand first: handlers are tried in order, and the one for the base class would otherwise
    // take the derived types too.
    template <typename E, typename F>
    std::string fileUtilsMessageOf(F action)
    {
        try
        {
            action();
        }
        catch (const E& failure)
        {
            return failure.getMessage().getBuffer();
        }
        catch (const CException& failure)
        {
            return std::string("<other exception> ") + failure.getMessage().getBuffer();
        }
        return "<no exception>";
    }

    std::string str(const CString& text)
    {
        return text.getBuffer();
    }

    // The closing slash lets a test append a file name directly, as with the path of the temporary
    // folder.
    std::string cwd()
    {
        char buffer[4096];
        return std::string(getcwd(buffer, sizeof(buffer))) + "/";
    }

    // Resolved names come back with backslashes, so expected values built from real paths are
    // converted before the comparison. The parameter is a copy, which leaves the caller's text
    // alone.
    std::string backslashed(std::string path)
    {
        for (char& c : path)
        {
            c = c == '/' ? '\\' : c;
        }
        return path;
    }

    // Restores the working directory after a test that changes it.
    class CWorkingDirectoryScope
    {
    public:
        // The old folder is kept as an absolute path, so the way back works from wherever the test
        // has moved to. The destructor also runs when an ASSERT leaves the test early.
        CWorkingDirectoryScope() : m_old(cwd()) {}
        ~CWorkingDirectoryScope() { EXPECT_EQ(chdir(m_old.c_str()), 0); }

    private:
        std::string m_old;
    };

    // Copies the listing into standard strings so that a test can compare it as a whole. The order
    // is kept and is therefore part of such a comparison.
    std::vector<std::string> list(const CString& directory, const char* extension)
    {
        CArray<CString> files;
        CFileUtils::listFiles(directory, files, extension);
        std::vector<std::string> result;
        for (std::uint64_t i = 0; i < files.getSize(); ++i)
        {
            result.push_back(files[i].getBuffer());
        }
        return result;
    }
}

TEST(FileUtilsTest, ProgramAliasesPointIntoTheTemporaryFolderAndAreCreated)
{
    CAliasScope aliases;
    EXPECT_EQ(str(CFileUtils::getAlias("Temp")), aliases.temp());
    EXPECT_EQ(aliases.documents(), std::getenv("XDG_DOCUMENTS_DIR"));
    EXPECT_TRUE(CFileUtils::isDirectory("$Documents"));
    std::string cache = str(CFileUtils::getAlias("Cache"));
    // Searching backwards from position 0 can match only at the very start, so this asks whether
    // the cache path begins with the temporary folder.
    EXPECT_EQ(cache.rfind(aliases.temp(), 0), 0u) << cache;
    EXPECT_EQ(cache.substr(cache.size() - 6), "/Cache");
    EXPECT_TRUE(CFileUtils::isDirectory("$Cache"));
    EXPECT_FALSE(str(CFileUtils::getAlias("Exe")).empty());

    // The scope has already made the table; a second start is refused and does not replace it.
    EXPECT_EQ(fileUtilsMessageOf<CInvalidOperationException>([] { CFileUtils::initialise(); }),
              "Alias array already created\n");
    EXPECT_EQ(fileUtilsMessageOf<CInvalidOperationException>([] { CFileUtils::setAlias("", "x"); }),
              "Alias string is empty\n");
}

TEST(FileUtilsTest, WithoutTableExpansionIsEmptyAndEditsThrow)
{
    // No scope is held here, and the test relies on earlier scopes having taken their tables away.
    // Plain expansion then gives an empty string, while setting an alias or building a file name
    // throws.
    EXPECT_EQ(str(CFileUtils::expandAliases("$Temp/a")), "");
    EXPECT_EQ(fileUtilsMessageOf<CInvalidOperationException>([] { CFileUtils::setAlias("A", "x"); }),
              "Alias array does not exist\n");
    // Even a name without an alias needs the table.
    EXPECT_EQ(fileUtilsMessageOf<CInvalidOperationException>([] { CFileName name("/x/y"); }), "Alias array does not exist\n");
}

TEST(FileUtilsTest, ExpansionIgnoresCaseAndKeepsOneSeparator)
{
    CAliasScope aliases;
    EXPECT_EQ(str(CFileUtils::expandAliases("$temp/a")), aliases.temp() + "a");
    // The alias value already ends in a slash, so the backslash that follows the alias is dropped
    // and one separator remains.
    EXPECT_EQ(str(CFileUtils::expandAliases("$TEMP\\a")), aliases.temp() + "a");
    // $Dev is also the beginning of $Device: replacing it leaves ice/x, and /d in front makes
    // /dice/x.
    CFileUtils::setAlias("Dev", "/d");
    // Aliases match inside longer words too.
    EXPECT_EQ(str(CFileUtils::expandAliases("$Device/x")), "/dice/x");
    // Resolving also drops the slash at the end, which expansion alone does not promise.
    EXPECT_EQ(str(CFileUtils::resolvePath("$temp/a/")), backslashed(aliases.temp() + "a"));
    CFileName name("$temp/a");
    EXPECT_EQ(str(name.getPath()), backslashed(aliases.temp() + "a"));
}

TEST(FileUtilsTest, AliasesSetBeforeTheirTargetFollowItAndLaterOnesAreFixed)
{
    CAliasScope aliases;
    // A does not exist yet, so B keeps $A as text and is resolved afresh at each use. That is why
    // B moves from /one to /two further down.
    CFileUtils::setAlias("B", "$A/x");
    EXPECT_EQ(str(CFileUtils::getAlias("B")), "$A/x");
    EXPECT_EQ(fileUtilsMessageOf<CInvalidOperationException>([] { CFileName name("$B/f"); }),
              "File name $B/fcontains unresolved alias(es)\n");

    CFileUtils::setAlias("A", "/one");
    EXPECT_EQ(str(CFileName("$B/f").getPath()), "\\one\\x\\f");
    // A has a value by now, so it is put into C at once. C stays at /one/y when A changes later.
    CFileUtils::setAlias("C", "$A/y");
    CFileUtils::setAlias("A", "/two");
    EXPECT_EQ(str(CFileName("$B/f").getPath()), "\\two\\x\\f");
    EXPECT_EQ(str(CFileName("$C/f").getPath()), "\\one\\y\\f");

    // An empty value removes the alias; a self-reference is put in once, not without end.
    CFileUtils::setAlias("A", "");
    EXPECT_EQ(str(CFileUtils::getAlias("A")), "");
    EXPECT_EQ(fileUtilsMessageOf<CInvalidOperationException>([] { CFileName name("$A/f"); }),
              "File name $A/fcontains unresolved alias(es)\n");
    CFileUtils::setAlias("Self", "/s");
    CFileUtils::setAlias("Loop", "$Loop/z");
    EXPECT_EQ(str(CFileUtils::expandAliases("$Loop/q")), "$Loop/z/q");
    // Removing a name that was never set must pass quietly; an exception would fail the test.
    CFileUtils::removeAlias("Missing");
}

TEST(FileUtilsTest, Normalisation)
{
    CAliasScope aliases;
    struct SCase
    {
        const char* input;
        const char* output;
    };
    // A .. takes away the part before it: a/b/c/../../d loses c, then b, and gives a/d. A leading
    // .. has nothing to take away and stays. Separators are kept as they were written.
    const SCase cases[] = {
        {"x/a/../b", "x/b"},     {"a/b/../c", "a/c"},   {"a/./b", "a/b"},       {"./a", "a"},
        {"../b", "../b"},        {"/a/../b", "/b"},     {"x\\a\\..\\b", "x\\b"}, {"a/b/c/../../d", "a/d"},
        // A dot that ends a name belongs to the name.
        {"x./y", "x./y"},        {"a../b", "a../b"},
    };
    for (const SCase& test : cases)
    {
        EXPECT_EQ(str(CFileUtils::normalisePath(test.input)), test.output) << test.input;
    }
    // Here the .. would use up the first part of a relative name, and that is refused. x/a/../b
    // passes above because x remains, and /a/../b because of its leading slash.
    for (const char* failing : {"a/../b", "x/../../b"})
    {
        EXPECT_EQ(fileUtilsMessageOf<CInvalidArgumentException>([&] { CFileUtils::normalisePath(failing); }),
                  "No parent directory found\n")
            << failing;
    }
    // The alias puts a full path in front, so the same a/../b that was refused on its own now
    // folds to b.
    EXPECT_EQ(str(CFileUtils::resolvePath("$current/a/../b")), backslashed(cwd() + "b"));
    EXPECT_EQ(str(CFileUtils::resolvePath("$CURRENT/a/../b")), backslashed(cwd() + "b"));
}

TEST(FileUtilsTest, FileNameParts)
{
    CAliasScope aliases;
    CFileUtils::setAlias("Engine", "/games/engine");
    CFileName name("$Engine/Textures//rock.diff.png");
    // The name keeps the text as given, double slash included, while the path is resolved and has
    // single separators. The extension starts at the last dot, which leaves rock.diff as the base
    // name.
    EXPECT_EQ(str(name.getName()), "$Engine/Textures//rock.diff.png");
    EXPECT_EQ(str(name.getPath()), "\\games\\engine\\Textures\\rock.diff.png");
    EXPECT_EQ(str(name.getDirectory()), "\\games\\engine\\Textures\\");
    EXPECT_EQ(str(name.getFileName()), "rock.diff.png");
    EXPECT_EQ(str(name.getBaseName()), "rock.diff");
    EXPECT_EQ(str(name.getExtension()), "png");

    CFileName copy(name);
    // Only the part between the last separator and the extension changes. The original name stays
    // as it was, so after this call name and path no longer describe the same file.
    copy.setBaseName("App_log_3-3-2026-9-5-7");
    EXPECT_EQ(str(copy.getPath()), "\\games\\engine\\Textures\\App_log_3-3-2026-9-5-7.png");
    EXPECT_EQ(str(copy.getName()), "$Engine/Textures//rock.diff.png");

    // A bare name is placed in the working directory. It has no dot, so the extension is empty and
    // a new base name gets none either.
    CFileName bare("readme");
    EXPECT_EQ(str(bare.getDirectory()), backslashed(cwd()));
    EXPECT_EQ(str(bare.getBaseName()), "readme");
    EXPECT_EQ(str(bare.getExtension()), "");
    bare.setBaseName("other");
    EXPECT_EQ(str(bare.getFileName()), "other");
}

TEST(FileUtilsTest, CombinePathAndGetDirectory)
{
    CAliasScope aliases;
    struct SCase
    {
        const char* base;
        const char* path;
        const char* result;
    };
    // An empty side gives back the other one. A second part that starts with a separator or a
    // drive replaces the base. Otherwise a backslash joins the two, unless the base already ends
    // in a slash or a drive colon, as in C: and x giving C:x.
    const SCase combined[] = {
        {"", "x", "x"}, {"a", "", "a"}, {"C:", "x", "C:x"}, {"a", "\\x", "\\x"}, {"a", "/x", "/x"},
        {"a", "D:x", "D:x"}, {"a/", "x", "a/x"}, {"a", "x", "a\\x"},
    };
    for (const SCase& test : combined)
    {
        EXPECT_EQ(str(CFileUtils::combinePath(test.base, test.path)), test.result) << test.base << " + " << test.path;
    }
    // The last part counts as a file only when it has a dot: c.txt is cut off, while c is taken
    // for a folder and kept.
    EXPECT_EQ(str(CFileUtils::getDirectory("a/b/c.txt")), "a/b");
    EXPECT_EQ(str(CFileUtils::getDirectory("a/b/c")), "a/b/c");
    // Without a folder in the name the working directory steps in, and here the result keeps its
    // closing slash.
    EXPECT_EQ(str(CFileUtils::getDirectory("c.txt")), cwd());
    EXPECT_EQ(str(CFileUtils::getDirectory("c")), cwd() + "c");
    // The result has no slash at the end, so the last character of the temporary path is cut off
    // for the comparison.
    EXPECT_EQ(str(CFileUtils::getDirectory("$Temp/x.txt")), aliases.temp().substr(0, aliases.temp().size() - 1));
}

TEST(FileUtilsTest, QueriesAnswerFalseOrZeroForMissingPaths)
{
    CAliasScope aliases;
    writeText(aliases.temp() + "f.bin", "12345");
    EXPECT_TRUE(CFileUtils::exists("$Temp/f.bin"));
    EXPECT_TRUE(CFileUtils::exists("$Temp/"));
    EXPECT_FALSE(CFileUtils::isDirectory("$Temp/f.bin"));
    EXPECT_TRUE(CFileUtils::isDirectory("$Temp\\"));
    EXPECT_EQ(CFileUtils::getFileSize("$Temp/f.bin"), 5u);
    // A lower bound is enough to tell a real time from the 0 that a missing file gives.
    EXPECT_GT(CFileUtils::getModificationTime("$Temp/f.bin"), 1600000000);

    // An empty name, a missing file in an existing folder, and a path whose folder is missing as
    // well.
    for (const char* missing : {"", "$Temp/none", "$Temp/none/deeper.txt"})
    {
        EXPECT_FALSE(CFileUtils::exists(missing)) << missing;
        EXPECT_FALSE(CFileUtils::isDirectory(missing)) << missing;
        EXPECT_EQ(CFileUtils::getFileSize(missing), 0u) << missing;
        EXPECT_EQ(CFileUtils::getModificationTime(missing), 0) << missing;
    }
    EXPECT_TRUE(list("$Temp/none", "").empty());
}

TEST(FileUtilsTest, WindowsStylePathsFindFilesWhoseNamesDifferInCase)
{
    CAliasScope aliases;
    // Made with the plain system call, so the spelling on disk does not depend on the helpers
    // under test.
    mkdir((aliases.temp() + "Data").c_str(), 0777);
    writeText(aliases.temp() + "Data/Config.xml", "abc");
    EXPECT_TRUE(CFileUtils::exists("$Temp\\data\\CONFIG.XML"));
    EXPECT_EQ(CFileUtils::getFileSize("$Temp\\DATA\\config.xml"), 3u);
    // A new file in an existing folder of another case lands in that folder.
    CFileUtils::copyFile("$Temp/data/config.xml", "$Temp/DATA/Copy.xml");
    // The exact spelling of the real folder is used here, so a second folder named DATA would not
    // satisfy the check.
    EXPECT_EQ(readText(aliases.temp() + "Data/Copy.xml"), "abc");
}

TEST(FileUtilsTest, CreateListCopyAndDelete)
{
    CAliasScope aliases;
    // Missing parents are created too, with both kinds of separator and one at the end.
    CFileUtils::createDirectory("$Temp/a/b\\c/");
    EXPECT_TRUE(CFileUtils::isDirectory("$Temp/a/b/c"));
    writeText(aliases.temp() + "a/Game.xml", "<Game/>");
    writeText(aliases.temp() + "a/UP.XML", "<Up/>");
    writeText(aliases.temp() + "a/notes.txt", "n");
    // A folder with a matching ending shows that the listing does not leave folders out.
    mkdir((aliases.temp() + "a/folder.xml").c_str(), 0777);

    // Case is ignored in matching and in sorting: UP.XML is found by xml, and folder.xml comes
    // before Game.xml although a capital G has the lower character code. Entries keep the alias
    // and are joined with a backslash.
    EXPECT_EQ(list("$Temp/a/", "xml"),
              (std::vector<std::string>{"$Temp/a\\folder.xml", "$Temp/a\\Game.xml", "$Temp/a\\UP.XML"}));
    // An empty extension lists everything directly inside: b, folder.xml, Game.xml, notes.txt and
    // UP.XML. The folder c lies one level deeper and is not counted.
    EXPECT_EQ(list("$Temp/a", "").size(), 5u);

    // The copy creates the missing folders of the destination; the second copy below replaces the
    // file already there.
    CFileUtils::copyFile("$Temp/a/Game.xml", "$Temp/new/deeper/Game.xml");
    EXPECT_EQ(readText(aliases.temp() + "new/deeper/Game.xml"), "<Game/>");
    writeText(aliases.temp() + "a/notes.txt", "over");
    CFileUtils::copyFile("$Temp/a/notes.txt", "$Temp/new/deeper/Game.xml");
    EXPECT_EQ(readText(aliases.temp() + "new/deeper/Game.xml"), "over");
    EXPECT_EQ(fileUtilsMessageOf<CInvalidArgumentException>([] { CFileUtils::copyFile("$Temp/a", "$Temp/b"); }),
              "Source file is a directory\n");

    // A single file is accepted as well as a folder.
    CFileUtils::deleteDirectory("$Temp/a/notes.txt");
    EXPECT_FALSE(pathExists(aliases.temp() + "a/notes.txt"));
    CFileUtils::deleteDirectory("$Temp/a");
    EXPECT_FALSE(pathExists(aliases.temp() + "a"));
}

TEST(FileUtilsTest, DeletingADirectoryNeverFollowsSymbolicLinks)
{
    CAliasScope aliases;
    // A second temporary folder, outside the one that $Temp names, holds the file that must
    // survive.
    CTempFolder outside;
    writeText(outside / "keep.txt", "keep");
    CFileUtils::createDirectory("$Temp/tree/sub");
    // One link lies inside the tree and the other is itself the path to delete. Without both in
    // place the test would prove nothing, hence the ASSERT.
    ASSERT_EQ(symlink(outside.path().c_str(), (aliases.temp() + "tree/sub/link").c_str()), 0);
    ASSERT_EQ(symlink(outside.path().c_str(), (aliases.temp() + "toplink").c_str()), 0);

    CFileUtils::deleteDirectory("$Temp/tree");
    EXPECT_FALSE(pathExists(aliases.temp() + "tree"));
    CFileUtils::deleteDirectory("$Temp/toplink");
    EXPECT_FALSE(pathExists(aliases.temp() + "toplink"));
    // This is the decisive check: deletion removed the links but left what they point to.
    EXPECT_EQ(readText(outside / "keep.txt"), "keep");
}

TEST(FileUtilsTest, MoveDirectory)
{
    CAliasScope aliases;
    CFileUtils::createDirectory("$Temp/old/inner");
    writeText(aliases.temp() + "old/inner/f.txt", "f");
    // The folder goes into the destination, which is made when missing.
    EXPECT_TRUE(CFileUtils::moveDirectory("$Temp/old", "$Temp/new/place\\"));
    EXPECT_FALSE(pathExists(aliases.temp() + "old"));
    EXPECT_EQ(readText(aliases.temp() + "new/place/old/inner/f.txt"), "f");
    EXPECT_EQ(fileUtilsMessageOf<CInvalidArgumentException>(
                  [] { CFileUtils::moveDirectory("$Temp/new/place/old/inner/f.txt", "$Temp/x"); }),
              "Source dir is not a directory\n");
    // Never into itself.
    EXPECT_FALSE(CFileUtils::moveDirectory("$Temp/new", "$Temp/new/place/old"));
    EXPECT_TRUE(pathExists(aliases.temp() + "new/place/old/inner/f.txt"));
}

TEST(FileUtilsTest, MoveDirectoryMergesIntoAFolderOfTheSameName)
{
    CAliasScope aliases;
    const std::string temp = aliases.temp();
    // Maker already contains a Game folder, so the move has to merge. Logs exists only there,
    // Profiles only in the source, same.txt on both sides, and clash is a folder here but a file
    // in the source.
    CFileUtils::createDirectory("$Temp/Maker/Game/Logs");
    writeText(temp + "Maker/Game/Logs/a.txt", "log");
    writeText(temp + "Maker/Game/same.txt", "old");
    CFileUtils::createDirectory("$Temp/Maker/Game/clash");
    CFileUtils::createDirectory("$Temp/Game/Profiles");
    writeText(temp + "Game/Profiles/p.xml", "profile");
    writeText(temp + "Game/same.txt", "new");
    writeText(temp + "Game/clash", "a file where the destination has a folder");

    // Merged as far as it goes: the file that meets a folder stays in the source, and the move fails.
    EXPECT_FALSE(CFileUtils::moveDirectory("$Temp/Game", "$Temp/Maker"));
    EXPECT_EQ(readText(temp + "Maker/Game/Profiles/p.xml"), "profile");
    EXPECT_EQ(readText(temp + "Maker/Game/Logs/a.txt"), "log");
    // Where both sides have the file, the one from the source wins.
    EXPECT_EQ(readText(temp + "Maker/Game/same.txt"), "new");
    EXPECT_EQ(readText(temp + "Game/clash"), "a file where the destination has a folder");
    // What did move is gone from the source: a false result does not undo the parts that worked.
    EXPECT_FALSE(pathExists(temp + "Game/Profiles"));

    // Without the clash the source folder goes entirely; a name in another case is the same folder.
    CFileUtils::deleteDirectory("$Temp/Game/clash");
    EXPECT_TRUE(CFileUtils::moveDirectory("$Temp/Game", "$Temp/Maker"));
    EXPECT_FALSE(pathExists(temp + "Game"));
    CFileUtils::createDirectory("$Temp/second/GAME/Screenshots");
    EXPECT_TRUE(CFileUtils::moveDirectory("$Temp/second/GAME", "$Temp/Maker"));
    // The contents must arrive under the spelling that was there first, with no second folder
    // beside it.
    EXPECT_TRUE(pathExists(temp + "Maker/Game/Screenshots"));
    EXPECT_FALSE(pathExists(temp + "Maker/GAME"));
    EXPECT_FALSE(pathExists(temp + "second/GAME"));
}

TEST(FileUtilsTest, CreateDirectoryFailureThrowsAndLogsTheError)
{
    CLogCapture log;
    CAliasScope aliases;
    writeText(aliases.temp() + "file", "x");
    // A regular file stands where the parent folder would have to be, so creation fails. The
    // message shows the path with its alias replaced.
    EXPECT_EQ(fileUtilsMessageOf<CInvalidOperationException>([] { CFileUtils::createDirectory("$Temp/file/sub"); }),
              "Cannot create directory '" + aliases.temp() + "file/sub'\n");
    // Only the beginning of the line is searched for, which leaves the error number open.
    EXPECT_NE(log.read().find("### Win32 error code: "), std::string::npos);
    // A file of that name is no directory either.
    EXPECT_EQ(fileUtilsMessageOf<CInvalidOperationException>([] { CFileUtils::createDirectory("$Temp/file/"); }),
              "Cannot create directory '" + aliases.temp() + "file'\n");
    // The failed attempts must not have touched the file that was in the way.
    EXPECT_EQ(readText(aliases.temp() + "file"), "x");
}

TEST(FileUtilsTest, WorkingDirectory)
{
    CLogCapture log;
    CAliasScope aliases;
    // Declared after the alias scope and therefore destroyed before it, so the process is back in
    // its old folder before the temporary one is given up.
    CWorkingDirectoryScope restore;
    // An empty path gives false, whereas the failures further down throw.
    EXPECT_FALSE(CFileUtils::setCurrentDirectory(""));
    EXPECT_TRUE(CFileUtils::setCurrentDirectory("$Temp"));
    CString current = CFileUtils::getCurrentDirectory();
    EXPECT_TRUE(current.isUTF8());
    char real[4096];
    // The system reports the working directory with symbolic links resolved. The expected path
    // goes through realpath for the same reason, or the test would fail wherever the temporary
    // folder is reached through a link.
    ASSERT_NE(realpath(aliases.temp().c_str(), real), nullptr);
    EXPECT_EQ(str(current), std::string(real) + "/");

    // The slash and 261 letters make 262 characters, above the Windows limit of 260. Such a path
    // has its own message, different from that of a missing folder.
    EXPECT_EQ(fileUtilsMessageOf<CInvalidOperationException>(
                  [] { CFileUtils::setCurrentDirectory(CString(("/" + std::string(261, 'x')).c_str())); }),
              "Path length > MAX_PATH");
    EXPECT_EQ(fileUtilsMessageOf<CInvalidOperationException>([] { CFileUtils::setCurrentDirectory("$Temp/none"); }),
              "Cannot set current directory '" + aliases.temp() + "none'\n");
    // The same text must reach the log as well as the exception.
    EXPECT_NE(log.read().find("Cannot set current directory '" + aliases.temp() + "none'\n"), std::string::npos);
}

TEST(FileUtilsTest, FileVersionsCompareAsUnsignedNumbers)
{
    // A text that does not give four numbers without a sign sets all four fields to the largest
    // value: this one has only two parts, and the next has a negative third.
    SFileVersion unreadable("1.2");
    EXPECT_EQ(unreadable, SFileVersion(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu));
    EXPECT_EQ(SFileVersion("1.2.-1.4"), unreadable);
    EXPECT_EQ(SFileVersion("1.2.3.4"), SFileVersion(1, 2, 3, 4));
    // The second field decides, as numbers: 2 is less than 10, although as text 10 would sort
    // first.
    EXPECT_TRUE(SFileVersion("1.2.3.4") < SFileVersion("1.10.0.0"));
    // The unreadable value is the greatest there is. The user data check depends on this, as it
    // keeps a file with such a version.
    EXPECT_TRUE(SFileVersion("9.9.9.9") < unreadable);
    EXPECT_FALSE(SFileVersion("2.0.0.0") < SFileVersion("1.9.9.9"));
}

TEST(FileUtilsTest, CheckUserDataFile)
{
    CLogCapture log;
    CAliasScope aliases;
    std::string user = aliases.temp() + "user/Profile.xml";
    std::string source = aliases.temp() + "Profile.xml";
    writeText(source, "<Profile Version=\"2.0.0.0\"/>");
    const SFileVersion minimum(2, 0, 0, 0);

    // Missing user copy: copied from the source.
    CString userPath = "$Temp/user/Profile.xml";
    CFileUtils::checkUserDataFile(userPath, "$Temp/Profile.xml", minimum);
    // The path is passed as a variable, and the call must leave it as it was.
    EXPECT_EQ(str(userPath), "$Temp/user/Profile.xml");
    EXPECT_EQ(readText(user), "<Profile Version=\"2.0.0.0\"/>");
    std::string lines = log.read();
    EXPECT_NE(lines.find("User data file '$Temp/user/Profile.xml' does not exist in user folder: copying from "
                         "'$Temp/Profile.xml'..\nFile copy succeeded\n"),
              std::string::npos);

    // Present and new enough: kept.
    CFileUtils::checkUserDataFile(userPath, "$Temp/Profile.xml", minimum);
    EXPECT_NE(log.read().find("User data file '$Temp/user/Profile.xml' located..\n"), std::string::npos);

    // Too old, or malformed: replaced by a fresh copy.
    for (const char* stale : {"<Profile Version=\"1.9.0.0\"/>", "<Profile", "<Profile/>"})
    {
        writeText(user, stale);
        CFileUtils::checkUserDataFile(userPath, "$Temp/Profile.xml", minimum);
        EXPECT_EQ(readText(user), "<Profile Version=\"2.0.0.0\"/>") << stale;
    }
    EXPECT_NE(log.read().find("Invalid version detected for '$Temp/user/Profile.xml', deleting file..\n"),
              std::string::npos);

    // An unreadable version ranks above every minimum: kept.
    writeText(user, "<Profile Version=\"1.2\"/>");
    CFileUtils::checkUserDataFile(userPath, "$Temp/Profile.xml", minimum);
    EXPECT_EQ(readText(user), "<Profile Version=\"1.2\"/>");

    // A source below the minimum is refused: the stale user copy is deleted and not replaced.
    writeText(user, "<Profile Version=\"1.0.0.0\"/>");
    writeText(source, "<Profile Version=\"1.5.0.0\"/>");
    CFileUtils::checkUserDataFile(userPath, "$Temp/Profile.xml", minimum);
    EXPECT_FALSE(pathExists(user));
    EXPECT_NE(log.read().find("Invalid minimum required version in source app file: $Temp/Profile.xml\n"),
              std::string::npos);

    // Without a source nothing is deleted, even when the user copy is too old.
    writeText(user, "<Profile Version=\"1.0.0.0\"/>");
    // No file of this name was written, so there is nothing to replace the stale copy with. The
    // case above differs: its source exists but is itself too old.
    CFileUtils::checkUserDataFile(userPath, "$Temp/Missing.xml", minimum);
    EXPECT_TRUE(pathExists(user));
}

TEST(FileUtilsTest, ProgramVersionIsReadFromTheVersionNote)
{
    CAliasScope aliases;
    const std::string self = selfProgramPath();
    ASSERT_FALSE(self.empty());

    // readelf (binutils) reads the note of this very program.
    std::string notes;
    // The expected value comes from a separate tool reading the same program, so no version has to
    // be written into the test. The notes go into the message if the value is empty.
    const std::string expected = readelfProgramVersion(self, &notes);
    ASSERT_FALSE(expected.empty()) << notes;
    EXPECT_EQ(std::string(CFileUtils::getFileVersion(self.c_str()).getBuffer()), expected);

    // No note, no ELF, a cut copy, a section table past the end, no file: no version and no failure.
    const std::string folder = aliases.folder().path();
    writeText(folder + "/text.txt", "not a program\n");
    const std::string whole = readText(self);
    // 64 bytes is the size of a 64-bit ELF header, so the copy has a whole header whose tables are
    // cut off.
    writeText(folder + "/cut", whole.substr(0, 64));
    std::string farTable = whole;
    const std::uint64_t beyond = 0x7FFFFFFFFFFF0000ull;
    // In a 64-bit ELF header the eight bytes at 0x28 hold the file offset of the section table.
    // The new value lies far past the end, so the reader has to compare it with the file size
    // before following it.
    std::memcpy(farTable.data() + 0x28, &beyond, sizeof(beyond));
    writeText(folder + "/far", farTable);
    // The last entry is the folder itself, which can be named but not read as a program.
    for (const std::string& path : {std::string("/bin/sh"), folder + "/text.txt", folder + "/cut", folder + "/far",
                                    folder + "/missing", folder})
    {
        EXPECT_TRUE(CFileUtils::getFileVersion(path.c_str()).isEmpty()) << path;
    }
}
