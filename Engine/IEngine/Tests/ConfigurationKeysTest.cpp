// Every key of the game configuration file, written into a document that the engine main loads and its
// setup steps read, seen on the objects those steps build (or at the named-setting question the step asks
// the games with the value it read).
#include "IEngine/Tests/RunEngineTestFixture.h"

#include "IDX11Renderer/3DRenderer/CDX11Renderer.h"
#include "IFMODSound/CFMODSoundManager.h"
#include "IInput/CInputDevice.h"
#include "IInput/CInputMapper.h"
#include "IInput/CInputManager.h"
#include "IInput/Windows/CWin32MouseCursor.h"
#include "IKernel/Maths/3D/CBoxVolume.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/System/CFileUtils.h"
#include "IKernel/System/CMonitor.h"
#include "IKernel/System/CProfiler.h"
#include "INetwork/Http/Windows/CWinHttpManager.h"
#include "IPhysics/CPhysics.h"
#include "IPlanet/Planets/CPlanetManager.h"
#include "IRenderer/Windows/CWindow.h"
#include "ISceneGraph/CScene.h"
#include "ISceneGraph/Nodes/CInfiniteLight.h"
#include "ISceneGraph/Nodes/CPerspectiveCamera.h"
#include "ISceneGraph/Nodes/Octree/COctree.h"
#include "ISceneGraph/Nodes/Octree/COctreeRoot.h"
#include "ISceneGraph/Pipes/CHDRPipe.h"
#include "ISceneGraph/Pipes/CStandardRenderingPipe.h"
#include "ISpace/CSpaceManager.h"
#include "ISpace/Galaxy/CGalaxy.h"
#include "ISpace/Galaxy/CGalaxyPipe.h"
#include "Platform/Win32/CMessageBox.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <sys/stat.h>

namespace Orvane::Engine::Testing
{
    namespace
    {
        // Refuses to start the game, so the loop never runs, after letting the test look at the application
        // the setup steps built; keeps the first value each named setting was offered with.
        class CKeyGame : public CSetupGame
        {
        public:
            bool init(CApplication* application, CXMLNode*, void*) override
            {
                // Set before the callback runs, so a test can tell a run whose setup steps reached
                // the game from one that gave up earlier, whatever the callback then finds.
                initialised = true;
                if (onInit)
                {
                    onInit(*application);
                }
                return false;
            }

            bool querySetting(const CNameTag& name, std::uint32_t type, void* value) override
            {
                // Takes the value before the base class is asked, because a game may answer a
                // setting by writing its own value into the same memory. The first offer is kept
                // and later ones under the same name are ignored, so the map holds what the
                // configuration gave.
                const std::string key = name.getString().getBuffer();
                if (offered.count(key) == 0)
                {
                    offered[key] = format(type, value);
                }
                return CSetupGame::querySetting(name, type, value);
            }

            // Turns a setting into text according to its type code: 0 is a 32-bit integer, 1 a
            // float, 3 a bool, 4 a string object and 8 a pair of 32-bit integers. The pointer must
            // really point at that type, since nothing here can check it.
            static std::string format(std::uint32_t type, const void* value)
            {
                char text[64];
                switch (type)
                {
                case 0:
                    return std::to_string(*static_cast<const std::int32_t*>(value));
                case 1:
                    // Seven significant digits hide the rounding of a float: 0.2 stored as a float
                    // prints as "0.2", not as 0.200000003. The expected texts in the key table are
                    // written for this format.
                    std::snprintf(text, sizeof(text), "%.7g", static_cast<double>(*static_cast<const float*>(value)));
                    return text;
                case 3:
                    return *static_cast<const bool*>(value) ? "true" : "false";
                case 4:
                    return static_cast<const CString*>(value)->getBuffer();
                case 8:
                    // A pair such as 1280 and 720 becomes "1280 x 720". sizePart splits the text
                    // at " x ", so the two must change together.
                    return std::to_string(static_cast<const std::int32_t*>(value)[0]) + " x " +
                           std::to_string(static_cast<const std::int32_t*>(value)[1]);
                default:
                    // A type not listed gives a fixed mark instead of reading memory whose layout
                    // is not known here.
                    return "?";
                }
            }

            bool initialised = false;
            std::map<std::string, std::string> offered;
            // May stay empty, in which case init only notes that it was reached and still refuses
            // the start.
            std::function<void(CApplication&)> onInit;
        };

        // Says where a write puts its text: between an element's tags, into one named attribute,
        // or as a ready-made run of attributes inside the start tag.
        enum class TForm
        {
            Child,
            Attribute,
            // A vector: the text is the element's "X", "Y", "Z", "W" attributes as written.
            Element,
        };

        // What an observer may look at: the application (null without a game), the settings offered to the
        // game, the run's log and the values the run expects (for observations that need a reference).
        struct SSeen
        {
            // The members besides the application are references into the run being observed, so
            // an observer has to return a string of its own and keep nothing of what it was given.
            CApplication* app;
            const CKeyGame& game;
            const std::string& log;
            const std::map<std::string, std::string>& expected;
        };
        using TObserve = std::function<std::string(const SSeen&)>;

        // A key, its form, how its value is seen, and what the document's text gives: a value, a text that
        // is no number (for numbers, booleans and enumerations), and the default (for an empty text and for
        // a missing key). Null leaves the key out of that run.
        struct SKey
        {
            // Elements are separated by '/' and an attribute follows '@'. The path is also the
            // key's name in the maps of observers, expectations and results, so it must be unique
            // in the table.
            const char* path;
            TForm form;
            // May be empty for a key that has no view of its own. Such a key is left out of every
            // column and is watched through another key.
            TObserve observe;
            const char* value;
            // The text as seen on the built object, which can differ from the text written: the
            // table writes "shiftjis" as the character set and sees 128, and writes a low
            // histogram percentage of 1.5 and sees 1.
            const char* valueSeen;
            const char* nonNumeric;
            const char* nonNumericSeen;
            // Serves two columns, the one that writes an empty text and the one that leaves the
            // key out, so a key belongs in both or in neither.
            const char* defaultSeen;
        };

        // Owns its strings, unlike the table's entries, so that a list of writes can be copied and
        // extended for each run.
        struct SWrite
        {
            std::string path;
            TForm form;
            std::string text;
        };

        // A document assembled from key paths ("Window/MouseCursor/Focus", "Window@State"); elements of one
        // name at one level are one element. Names may be written in another case.
        struct SElement
        {
            std::string name;
            std::vector<std::pair<std::string, std::string>> attributes;
            std::string text;
            // Complete attributes with their quotes, such as X="1" Z="2", put into the start tag
            // unchanged.
            std::string vector;
            // Held by pointer, so the address that child returns stays valid when more siblings
            // are added and the list moves its storage.
            std::vector<std::unique_ptr<SElement>> children;

            // Finds the child of that name or appends a new one, so writes to "Window/Width" and
            // "Window/Height" meet in one Window element. The comparison respects case, which is
            // enough because paths are spelled one way and changed only on output.
            SElement* child(const std::string& childName)
            {
                for (const auto& existing : children)
                {
                    if (existing->name == childName)
                    {
                        return existing.get();
                    }
                }
                children.push_back(std::make_unique<SElement>());
                children.back()->name = childName;
                return children.back().get();
            }

            void write(const SWrite& write)
            {
                // Without '@' the position is npos and the substring below is the whole path. With
                // it, "Window@State" gives the element path "Window".
                const std::size_t at = write.path.find('@');
                const std::string elements = write.path.substr(0, at);
                SElement* element = this;
                std::size_t start = 0;
                // Walks one name at a time. For "Window/Width", 12 characters long, the first name
                // ends at 6 and the next starts at 7; that one ends at 12, start becomes 13 and
                // the loop stops. Taking the smaller of the found position and the size turns a
                // missing '/' into the end of the path.
                while (start <= elements.size())
                {
                    const std::size_t end = std::min(elements.find('/', start), elements.size());
                    element = element->child(elements.substr(start, end - start));
                    start = end + 1;
                }
                if (write.form == TForm::Attribute)
                {
                    // An attribute write needs '@' in its path, because the name is whatever
                    // follows that position.
                    const std::string attribute = write.path.substr(at + 1);
                    const auto same = std::find_if(element->attributes.begin(), element->attributes.end(),
                                                   [&](const auto& existing) { return existing.first == attribute; });
                    // An attribute written twice keeps its place and takes the later text, since a
                    // repeated attribute would not be well-formed XML. Text and vectors are
                    // overwritten in the same way. This lets a column start from a shared base and
                    // override parts of it.
                    if (same != element->attributes.end())
                    {
                        same->second = write.text;
                    }
                    else
                    {
                        element->attributes.emplace_back(attribute, write.text);
                    }
                }
                else if (write.form == TForm::Element)
                {
                    element->vector = write.text;
                }
                else
                {
                    element->text = write.text;
                }
            }

            // Writes the element and everything below it in the order of creation. The spelling
            // function is applied to element and attribute names but not to values: with capitals,
            // Window with State "true" becomes WINDOW STATE="true". The names inside a vector also
            // stay as written.
            std::string toText(const std::function<std::string(const std::string&)>& spell) const
            {
                std::string out = "<" + spell(name);
                for (const auto& [attribute, value] : attributes)
                {
                    out += " " + spell(attribute) + "=\"" + escape(value) + "\"";
                }
                if (!vector.empty())
                {
                    // Goes in without escaping, because it brings its own quotes and these would
                    // otherwise turn into &quot;.
                    out += " " + vector;
                }
                out += ">" + escape(text);
                for (const auto& element : children)
                {
                    out += element->toText(spell);
                }
                return out + "</" + spell(name) + ">";
            }

            static std::string escape(const std::string& text)
            {
                std::string out;
                for (const char c : text)
                {
                    // Covers what would end or break a text or a double-quoted attribute. The last
                    // branch makes the type of the whole expression a string, so the literals and
                    // the single character can share it.
                    out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '"' ? "&quot;" : std::string(1, c);
                }
                return out;
            }
        };

        std::string number(double value)
        {
            char text[32];
            // Minus zero compares equal to 0.0 and is replaced by plain zero, which keeps "-0" out
            // of the results. Otherwise a rotation axis with a tiny negative part would fail
            // against "0" after rounding.
            std::snprintf(text, sizeof(text), "%.7g", value == 0.0 ? 0.0 : value);
            return text;
        }

        // Builds texts like "(1, 0.5)". The opening bracket is already there, so a length above 1
        // means that a value came before and a comma is due.
        std::string vector(std::initializer_list<double> values)
        {
            std::string out = "(";
            for (const double value : values)
            {
                out += (out.size() > 1 ? ", " : "") + number(value);
            }
            return out + ")";
        }

        std::string truth(bool value) { return value ? "true" : "false"; }

        // The quoted values of every log line of the run that starts with the prefix, or "none".
        std::string logged(const std::string& log, const std::string& prefix)
        {
            std::string out;
            // Goes on one character after each hit, so that repeated messages are all collected.
            // Two hits give two quoted values separated by a space, and a key that expects a
            // single value then fails if its message was logged twice.
            for (std::size_t at = log.find(prefix); at != std::string::npos; at = log.find(prefix, at + 1))
            {
                const std::size_t end = log.find('\'', at + prefix.size());
                out += (out.empty() ? "'" : " '") + log.substr(at + prefix.size(), end - at - prefix.size()) + "'";
            }
            return out.empty() ? "none" : out;
        }

        // Tells a setting that was not asked from one asked with an empty text, so a setup step
        // that was skipped shows up in the failure message.
        std::string offered(const SSeen& seen, const std::string& name)
        {
            const auto found = seen.game.offered.find(name);
            return found != seen.game.offered.end() ? found->second : "(not asked)";
        }

        // One component of the "w x h" size offered as "Window.Size".
        std::string sizePart(const SSeen& seen, int part)
        {
            const std::string size = offered(seen, "Window.Size");
            // For "640 x 480" the separator is found at 3: part 0 is the text before it and any
            // other part starts at 3 + 3 = 6, giving "480". A size that was not asked has no
            // separator and is returned whole.
            const std::size_t x = size.find(" x ");
            return x == std::string::npos ? size : part == 0 ? size.substr(0, x) : size.substr(x + 3);
        }

        std::string attributeWords(std::uint32_t flags)
        {
            std::string out;
            // The order of this table decides the order of the words, not the document: "centered
            // NOBORDER" is seen as "NoBorder|Centered". Bits that are not in the table do not
            // appear in the result.
            const std::pair<std::uint32_t, const char*> words[] = {
                {WindowAttribs::NoBorder, "NoBorder"}, {WindowAttribs::NoSysMenu, "NoSysMenu"},
                {WindowAttribs::Centered, "Centered"}, {WindowAttribs::NoVSync, "NoVSync"},
                {WindowAttribs::Stereo, "Stereo"},     {WindowAttribs::Fullscreen, "Fullscreen"}};
            for (const auto& [bit, word] : words)
            {
                if ((flags & bit) != 0)
                {
                    out += (out.empty() ? "" : "|") + std::string(word);
                }
            }
            return out.empty() ? "none" : out;
        }

        COctreeRoot* octreeRoot(const SSeen& seen)
        {
            // The cast gives null both for a missing scene root and for a root of another kind, so
            // the caller sees null in either case, just as for an octree without roots. Only the
            // first root is looked at.
            auto* octree = dynamic_cast<COctree*>(seen.app->m_sceneRoot.get());
            return octree != nullptr && !octree->getRoots().isEmpty() ? octree->getRoots()[0] : nullptr;
        }

        CCamera* camera(const SSeen& seen) { return seen.app->m_camera.get(); }

        // Takes a pointer to the member, so one function serves the many plain float fields of the
        // camera. Without a camera it answers "none", which differs from each expected number.
        std::string cameraValue(const SSeen& seen, float CCamera::*member)
        {
            return camera(seen) != nullptr ? number(camera(seen)->*member) : "none";
        }

        // The camera's axes: row 0 of its rotation is Right, row 2 Direction.
        std::string cameraAxis(const SSeen& seen, int row)
        {
            // Casts from the camera to the transform node, which gives null for a missing camera
            // as well, so both cases end in "none".
            auto* node = dynamic_cast<CTransformNode*>(camera(seen));
            if (node == nullptr)
            {
                return "none";
            }
            const SVec3DF axis = node->getRotation().toMatrix().getRowXYZ(row);
            // Four decimals are enough to recognise an axis: 0.70710678 becomes 0.7071, and the
            // small errors of going through a rotation and back to a matrix disappear.
            const auto rounded = [](float value) { return std::round(value * 10000.0f) / 10000.0; };
            return vector({rounded(axis.x), rounded(axis.y), rounded(axis.z)});
        }

        // The directional light is the octree's first child. Its colour is compared with a light given the
        // temperature, intensity and efficacy the run expects; the key's expected value is seen when they agree.
        std::string lightValue(const SSeen& seen, const char* path)
        {
            CSceneNode* root = seen.app->m_sceneRoot.get();
            // The number of child slots is checked first, because an empty root has no child 0 to
            // ask for.
            auto* light = root != nullptr && root->getChildSlotCount() > 0 ? dynamic_cast<CInfiniteLight*>(root->getChild(0))
                                                                           : nullptr;
            if (light == nullptr)
            {
                return "none";
            }
            // All three light keys must be among the expected values of the run, even when only
            // one is being read, since at throws for a missing key. The columns satisfy this
            // because each light key has an expectation in all four.
            const auto parameter = [&](const char* key) { return std::atof(seen.expected.at(key).c_str()); };
            // The probe runs through the same colour computation as the real light, so the test
            // needs no colour numbers of its own. Its direction and last argument only serve to
            // construct it.
            auto probe = CRefPtr<CInfiniteLight>::adopt(
                new CInfiniteLight(CNameTag(), seen.app->m_scene.get(), SVec3DF(1.0f, 0.0f, 0.0f), 4));
            probe->setBlackbodyColor(static_cast<float>(parameter("Scene/Node/Node/Temperature")),
                                     static_cast<float>(parameter("Scene/Node/Node/Intensity")),
                                     parameter("Scene/Node/Node/Efficacy"));
            const float* mine = light->getColor().getSamples();
            const float* reference = probe->getColor().getSamples();
            for (int i = 0; i < 3; ++i)
            {
                // The tolerance is relative with a floor: a reference of 100 may be off by 0.01,
                // while one of 0.5 may be off by 0.0001. The floor keeps channels close to zero
                // from demanding an exact match.
                if (std::fabs(mine[i] - reference[i]) > 1e-4f * std::max(1.0f, std::fabs(reference[i])))
                {
                    // Returns the colour found, which cannot equal an expected number, so a
                    // mismatch fails with the actual channels shown. One wrong parameter makes all
                    // three light keys fail together, as the colour alone does not tell which one
                    // it was.
                    return "colour " + vector({mine[0], mine[1], mine[2]});
                }
            }
            return seen.expected.at(path);
        }

        CHDRPipe* hdr(const SSeen& seen)
        {
            // Null for a missing pipe, for another kind of pipe and for a standard pipe that has
            // no HDR stage.
            auto* standard = dynamic_cast<CStandardRenderingPipe*>(seen.app->m_renderPipe.get());
            return standard != nullptr ? standard->getHDR() : nullptr;
        }

        // Hands the parameters to the reader only when the HDR pipe exists. Despite its name it
        // also serves the motion blur key, which lives in the same parameters.
        std::string flare(const SSeen& seen, const std::function<std::string(const SHDRParameters&)>& read)
        {
            return hdr(seen) != nullptr ? read(hdr(seen)->getParameters()) : "none";
        }

        // The slot of the first configured controller.
        int joystickSlot(const SSeen& seen)
        {
            for (int slot = 0; slot < 4; ++slot)
            {
                if (seen.app->m_joysticks[slot] != nullptr)
                {
                    return slot;
                }
            }
            // No controller was configured. Callers have to check for this before they use the
            // number as an index.
            return -1;
        }

        std::string joystickOffered(const SSeen& seen, const char* suffix)
        {
            for (int slot = 0; slot < 4; ++slot)
            {
                // Setting names carry the slot, as in "Input.Joystick2.Power", and the slot
                // depends on the ID in the document. Trying the four in turn lets the same
                // observer work for each column.
                const std::string name = "Input.Joystick" + std::to_string(slot) + suffix;
                if (seen.game.offered.count(name) != 0)
                {
                    return seen.game.offered.at(name);
                }
            }
            return "(not asked)";
        }

        // Like the sound and flare helpers, it keeps the null check in one place and gives "none"
        // when the step did not build its object.
        std::string winHttp(const SSeen& seen, const std::function<std::string(const CWinHttpManager&)>& read)
        {
            return seen.app->m_winHttp != nullptr ? read(*seen.app->m_winHttp) : "none";
        }

        std::string sound(const SSeen& seen, const std::function<std::string(CFMODSoundManager&)>& read)
        {
            // The application holds the general sound manager, and the cast to the FMOD one both
            // checks which kind was built and gives access to its own settings.
            auto* manager = dynamic_cast<CFMODSoundManager*>(seen.app->m_soundManager.get());
            return manager != nullptr ? read(*manager) : "none";
        }

        std::string cursorImage(const std::function<std::string(const C2DImage&)>& read)
        {
            // The cursor image is asked from the class and not from the application, so it does
            // not depend on which application set it.
            CRefPtr<C2DImage> image = CWin32MouseCursor::getImage();
            return image != nullptr ? read(*image) : "none";
        }

        std::string hotSpot(bool vertical)
        {
            std::int32_t x = 0;
            std::int32_t y = 0;
            CWin32MouseCursor::getHotSpot(x, y);
            return std::to_string(vertical ? y : x);
        }

        std::string quality(const SSeen& seen, std::int32_t CApplication::*member)
        {
            return std::to_string(seen.app->*member);
        }

        // The pixels of the cursor source hold their own coordinates: red and blue x * 4, green y * 4.
        std::string documentText(const std::vector<SWrite>& writes, const std::function<std::string(const std::string&)>& spell)
        {
            // Writes are applied in the order of the list, so a later one to the same place wins.
            // The root element's name goes through the spelling function like the others.
            SElement root;
            root.name = "KeyWalk";
            for (const SWrite& write : writes)
            {
                root.write(write);
            }
            return root.toText(spell);
        }

        std::string writeCursorSource(const std::string& path)
        {
            // With 64 pixels a side the largest coordinate is 63, and 63 * 4 = 252 still fits a
            // byte. A larger image would wrap around and make different positions look alike.
            constexpr std::uint32_t Size = 64;
            std::vector<std::uint8_t> pixels(Size * Size * 4);
            for (std::uint32_t y = 0; y < Size; ++y)
            {
                for (std::uint32_t x = 0; x < Size; ++x)
                {
                    // Rows follow each other without padding, four bytes a pixel. Dividing the
                    // first byte by 4 gives x back and the second gives y, which is how the icon's
                    // Left and Top keys are seen: a cut that starts at (8, 4) has 32 and 16 in its
                    // first pixel.
                    std::uint8_t* pixel = &pixels[(y * Size + x) * 4];
                    pixel[0] = static_cast<std::uint8_t>(x * 4);
                    pixel[1] = static_cast<std::uint8_t>(y * 4);
                    pixel[2] = static_cast<std::uint8_t>(x * 4);
                    pixel[3] = 255;
                }
            }
            auto image = CRefPtr<C2DImage>::adopt(new C2DImage(CNameTag("KeyWalkCursor"), Size, Size, 28, pixels.data(), 1, 1));
            image->save(CString(path.c_str()), 100);
            // Handing the path back lets the call stand directly where a document needs the file
            // name.
            return path;
        }
    } // namespace

    class ConfigurationKeysTest : public RunEngineTest
    {
    protected:
        void SetUp() override
        {
            RunEngineTest::SetUp();
            // Profiling and the two aliases belong to the process. They are saved here before the
            // runs change them and written back in the tear-down.
            m_profiling = isProfilingEnabled();
            m_dev = CFileUtils::getAlias("Dev").getBuffer();
            m_engine = CFileUtils::getAlias("Engine").getBuffer();
            // The render pipeline reads its textures from the engine's data.
            CFileUtils::setAlias("Engine", CString((std::string(ORVANE_SOURCE_DIR) + "/Data/Engine").c_str()));
            // Message boxes are answered by these handlers, so a failing start neither waits for a
            // user nor loses its reason: the text is collected in m_report. Both handlers keep a
            // pointer to this fixture and must be removed before it goes.
            Platform::CMessageBox::setAnswerHandler(
                [this](const char* text, const char*)
                {
                    m_report += text;
                    return true;
                });
            Platform::CMessageBox::setMessageHandler([this](const char* text, const char* caption)
                                                     { m_report += std::string(caption) + ": " + text; });
        }

        void TearDown() override
        {
            // Done first, because the handlers point at this object and must not be called once it
            // is being taken down.
            Platform::CMessageBox::setAnswerHandler(nullptr);
            Platform::CMessageBox::setMessageHandler(nullptr);
            setProfilingEnabled(m_profiling);
            CFileUtils::removeAlias("KeyWalk");
            for (const auto& [alias, value] : {std::pair<const char*, std::string>{"Dev", m_dev}, {"Engine", m_engine}})
            {
                // An empty value means that the alias did not exist at the start, so it is removed
                // instead of being set to an empty path.
                if (value.empty())
                {
                    CFileUtils::removeAlias(alias);
                }
                else
                {
                    CFileUtils::setAlias(alias, CString(value.c_str()));
                }
            }
            RunEngineTest::TearDown();
        }

        // Runs the engine main on the document the writes make and answers what the observers of the given
        // keys see; a failure with the report shown when the setup steps gave up, unless they were to give up
        // with the refusal given.
        std::map<std::string, std::string> observe(const std::string& name, const std::vector<SWrite>& writes,
                                                   const std::map<std::string, std::string>& expected,
                                                   const std::map<std::string, TObserve>& observers,
                                                   const std::function<std::string(const std::string&)>& spell,
                                                   bool withGame = true, const char* refusal = nullptr)
        {
            const std::string path = m_folder / (name + ".xml");
            writeText(path, documentText(writes, spell));
            // What an earlier run set would still be there in this process. Without the alias
            // removed and profiling switched off, a run that leaves these keys out would see the
            // previous run's values instead of the defaults.
            CFileUtils::removeAlias("KeyWalk");
            setProfilingEnabled(false);
            m_report.clear();
            // The log keeps growing over the runs, so only the part from here on belongs to this
            // one. Otherwise a message of an earlier run could satisfy an observer.
            const std::size_t logStart = log().size();

            // Stays empty when the setup steps give up before the game is asked. Callers use this
            // to skip their comparisons, as the failure has been reported already.
            std::map<std::string, std::string> seen;
            CKeyGame game;
            const auto look = [&](CApplication* application)
            {
                // A copy that lives as long as this call. The context refers to it, which is
                // enough because the observers answer with strings of their own.
                const std::string text = log().substr(logStart);
                const SSeen context{application, game, text, expected};
                for (const auto& entry : expected)
                {
                    // Runs exactly the observers that the run has expectations for. A path without
                    // an observer throws here instead of passing unnoticed.
                    seen[entry.first] = observers.at(entry.first)(context);
                }
            };
            // The callback refers to locals of this function, which is fine because run returns
            // before they go.
            game.onInit = [&](CApplication& application) { look(&application); };
            run({"prog"}, path.c_str(), withGame ? &game : nullptr);
            if (!withGame)
            {
                // Without a game there is no init call to look from, so the observers run after
                // the engine main has returned. The application is null by then, and only
                // observers that read the log or process state may be used.
                look(nullptr);
            }
            else if (!game.initialised && !refusal)
            {
                ADD_FAILURE() << "the " << name << " run did not start: " << m_report;
            }
            else if (refusal && (game.initialised || m_report.find(refusal) == std::string::npos))
            {
                // A run meant to fail has two ways to go wrong: it reaches the game after all, or
                // it stops for another reason than the one given. Both are reported with the
                // collected text.
                ADD_FAILURE() << "the " << name << " run should stop with \"" << refusal << "\": " << m_report;
            }
            return seen;
        }

        bool m_profiling = false;
        std::string m_dev;
        std::string m_engine;
        // Collects the texts of the message boxes. It is cleared at the start of each observed
        // run, so a failure shows only that run's messages.
        std::string m_report;
    };

    TEST_F(ConfigurationKeysTest, WithoutADocumentTheDefaultWindowRendererAndQualitiesAndNothingElse)
    {
        CKeyGame game;
        game.onInit = [](CApplication& application)
        {
            // A 1280 x 720 request that "NoVSync;FullWindow" turns into a borderless window over monitor 0.
            CArray<CRefPtr<CMonitor>> monitors;
            // Collects the monitors and asks for the next one each time. The first in the list is
            // the one the default window should cover.
            const TMonitorCallback collect = [&](CMonitor* found)
            {
                monitors.add(CRefPtr<CMonitor>(found));
                return TIterationContinueState::Continue;
            };
            enumMonitors(&collect);
            // A failed assertion only leaves this lambda. The run itself goes on, and the failure
            // is still recorded against the test.
            ASSERT_FALSE(monitors.isEmpty());
            SMonitorInfo monitor;
            monitors[0]->getInfo(monitor);
            ASSERT_NE(application.m_window, nullptr);
            // The full-window request is not visible as a word of its own: it shows as the missing
            // border and system menu, together with a position and client size equal to the
            // monitor's.
            EXPECT_EQ(attributeWords(application.m_window->getAttributes()), "NoBorder|NoSysMenu|NoVSync");
            EXPECT_EQ(application.m_window->getPositionX(), monitor.m_left);
            EXPECT_EQ(application.m_window->getPositionY(), monitor.m_top);
            EXPECT_EQ(application.m_window->getClientWidth(), static_cast<std::uint32_t>(monitor.m_width));
            EXPECT_EQ(application.m_window->getClientHeight(), static_cast<std::uint32_t>(monitor.m_height));
            EXPECT_STREQ(application.m_window->getTitle().getBuffer(), "User Application");
            EXPECT_NE(dynamic_cast<CDX11Renderer*>(application.m_renderer.get()), nullptr);
            EXPECT_NE(application.m_inputManager, nullptr);
            EXPECT_NE(application.m_mouse, nullptr);
            const std::int32_t levels[] = {application.m_textureQuality,  application.m_lightingQuality,
                                           application.m_shadowQuality,   application.m_geometryQuality,
                                           application.m_antiAliasingQuality, application.m_terrainQuality,
                                           application.m_planetsQuality};
            // The order is texture, lighting, shadow, geometry, anti-aliasing, terrain and
            // planets. Anti-aliasing alone defaults to 1. The list is compared as a whole, so a
            // failure prints all seven levels.
            EXPECT_EQ(std::vector<std::int32_t>(std::begin(levels), std::end(levels)),
                      (std::vector<std::int32_t>{2, 2, 2, 2, 1, 2, 2}));
            EXPECT_FLOAT_EQ(application.m_maxAnisotropy, 4.0f);
            // The sections from here down have no default object: a scene, a pipe, physics, space,
            // planets, network and sound exist only when a document asks for them.
            EXPECT_EQ(application.m_scene, nullptr);
            EXPECT_EQ(application.m_renderPipe, nullptr);
            EXPECT_EQ(application.m_physics, nullptr);
            EXPECT_EQ(application.m_spaceManager, nullptr);
            EXPECT_EQ(application.m_planetManager, nullptr);
            EXPECT_EQ(application.m_network, nullptr);
            EXPECT_EQ(application.m_soundManager, nullptr);
        };
        // An empty path means no document. The game refuses the start in init, and the engine main
        // answers that with 1.
        EXPECT_EQ(1, run({"prog"}, "", &game));
        ASSERT_TRUE(game.initialised) << m_report;
        // The size offered to the game is still the request, although the window ends up as large
        // as the monitor. The setting is asked before the window attributes change the size.
        EXPECT_EQ(game.offered["Window.Size"], "1280 x 720");
        EXPECT_EQ(game.offered["Window.Attribs"], "NoVSync;FullWindow");
        EXPECT_EQ(game.offered["Window.Monitor"], "0");
        EXPECT_EQ(1u, count(log(), "Warning: invalid config path, can't load game config, using defaults..\n"));
    }

    TEST_F(ConfigurationKeysTest, EveryKeyOfEverySectionReachesItsSetupStep)
    {
        // Two pads are needed because the table asks for the one called "Second", while the
        // columns without an identifier get "First".
        m_input->pads[0].connected = true;
        m_input->pads[1].connected = true;
        const std::string cursor = writeCursorSource(m_folder / "cursor.png");
        const std::string density = std::string(ORVANE_SOURCE_DIR) + "/Engine/ISpace/Tests/Data/galaxyBlack.png";
        const std::string toc = m_folder / "toc.xml";
        // An empty table is enough, since the key is seen through the message that names the file
        // being loaded.
        writeText(toc, "<TableOfContents/>");
        // Holds exactly one input event, so a profile that was read shows as "1 events" and one
        // that was not shows as "0 events".
        const std::string profile = m_folder / "profile.xml";
        writeText(profile, "<InputMapper Version=\"0.0.1.5\"><Input Event=\"Screenshot\" Keys=\"F12\" "
                           "Type=\"ToggleButton\"/></InputMapper>");
        // The localisation step looks for a directory for each language below the Dev alias. With
        // "fr" and "en" present, the written "FR" finds its directory, while "abc" has none and
        // falls back to the user's language.
        mkdir((m_folder / "Localization").c_str(), 0777);
        mkdir((m_folder / "Localization/fr").c_str(), 0777);
        mkdir((m_folder / "Localization/en").c_str(), 0777);
        CFileUtils::setAlias("Dev", CString(m_folder.path().c_str()));
        const std::string aliasTarget = m_folder.path();
        // The alias comes back with a slash at the end, although the target is written without
        // one. This string and the paths around it must stay alive as long as the table, which
        // keeps only pointers to their characters.
        const std::string aliasSeen = aliasTarget + "/";
        const std::string tocSeen = "'" + toc + "'";

        using C = CApplication;
        // Makes an observer for one field of the application. The field's type is left open, and
        // integers and floats alike go through number, so 128 and 0.25 are both written without
        // trailing zeros.
        const auto member = [](auto C::*field) { return [field](const SSeen& s) { return number(s.app->*field); }; };
        const auto cameraField = [](float CCamera::*field) { return [field](const SSeen& s) { return cameraValue(s, field); }; };
        const auto flareValue = [](float SHDRParameters::*field)
        { return [field](const SSeen& s) { return flare(s, [field](const SHDRParameters& p) { return number(p.*field); }); }; };
        const auto flareVector = [](SVec2DF SHDRParameters::*field)
        {
            return [field](const SSeen& s)
            { return flare(s, [field](const SHDRParameters& p) { return vector({(p.*field).x, (p.*field).y}); }); };
        };
        const auto light = [](const char* path) { return [path](const SSeen& s) { return lightValue(s, path); }; };
        const auto level = [](std::int32_t C::*field) { return [field](const SSeen& s) { return quality(s, field); }; };
        // One maker for both corners. Only some components are written in the table, so the
        // expected text also shows that the others keep their default: X = -100 gives (-100,
        // -4096, -4096).
        const auto octreeBox = [](bool upper)
        {
            return [upper](const SSeen& s)
            {
                COctreeRoot* root = octreeRoot(s);
                if (root == nullptr)
                {
                    return std::string("none");
                }
                const SBox3DD& box = root->m_topNode->m_box.getBox();
                const SVec3DD& corner = upper ? box.max : box.min;
                return vector({corner.x, corner.y, corner.z});
            };
        };
        const auto gamePaths = [](const SSeen& s)
        {
            // The path is reported in one of two ways, depending on whether it could not be loaded
            // or was not valid. The first message is preferred and the second is used when the
            // first is absent.
            const std::string unloadable = logged(s.log, "Warning: couldn't load IGame from path '");
            const std::string invalid = logged(s.log, "Warning: invalid game path '");
            return unloadable == "none" ? invalid : unloadable;
        };

        // One row for each key. A row gives the text written and the text seen for the value and
        // for the text that is no number, then what both an empty and a missing key give.
        // Window/Width, for example, has 640 seen as 640, "abc" as 0 and 1280 otherwise. A null
        // takes the key out of that column, and such keys are covered by the single runs further
        // down where a document can still show them.
        const std::vector<SKey> keys = {
            // Application: read by the engine main, then the localisation step.
            {"Application/Description", TForm::Child, [](const SSeen&) { return std::string(getApplicationStrings().title.getBuffer()); },
             "Key Walk", "Key Walk", nullptr, nullptr, "User Application"},
            {"Application/CacheVersion", TForm::Child,
             [](const SSeen&)
             {
                 // The hash file is four bytes long, and the version sits in the second and third,
                 // low byte first: version 3 gives 3 in one and 0 in the other. Another length
                 // means that no hash was written, which must not be read as version 0.
                 const std::string bytes = readText(std::string(CFileUtils::expandAliases("$Cache").getBuffer()) + "/settings.hash");
                 return bytes.size() == 4 ? std::to_string(static_cast<std::uint8_t>(bytes[1]) |
                                                           static_cast<std::uint8_t>(bytes[2]) << 8)
                                          : std::string("no hash");
             },
             "3", "3", "abc", "0", "0"},
            {"Application/Profiling", TForm::Child, [](const SSeen&) { return truth(isProfilingEnabled()); }, "TRUE", "true",
             "abc", "false", "false"},
            {"Application/PathAlias@Name", TForm::Attribute,
             [](const SSeen&)
             {
                 // The name and the target are both seen through the alias they form together, so
                 // this row and the next read the same thing and expect the same text.
                 const std::string alias = CFileUtils::getAlias("KeyWalk").getBuffer();
                 return alias.empty() ? std::string("none") : alias;
             },
             "KeyWalk", aliasSeen.c_str(), nullptr, nullptr, "none"},
            {"Application/PathAlias@Target", TForm::Attribute,
             [](const SSeen&)
             {
                 const std::string alias = CFileUtils::getAlias("KeyWalk").getBuffer();
                 return alias.empty() ? std::string("none") : alias;
             },
             aliasTarget.c_str(), aliasSeen.c_str(), nullptr, nullptr, "none"},
            {"Application/Locale", TForm::Child,
             [](const SSeen& s)
             { return s.log.find("Found localization directory: 'fr'") != std::string::npos ? "fr" : "user's"; },
             "FR", "fr", "abc", "user's", "user's"},
            {"Application/CharSet", TForm::Child, member(&C::m_charSet), "shiftjis", "128", "abc", "-1", "-1"},
            // Assets and Game: the engine main.
            {"Assets/PathTOC", TForm::Child, [](const SSeen& s) { return logged(s.log, "Loading toc '"); }, toc.c_str(),
             tocSeen.c_str(), nullptr, nullptr, "none"},
            {"Game/Mods/Path", TForm::Child, gamePaths, "inside", "'inside'", nullptr, nullptr, nullptr},
            // Window.
            {"Window@State", TForm::Attribute, [](const SSeen& s) { return s.app->m_window != nullptr ? "window" : "none"; },
             "TRUE", "window", nullptr, nullptr, "window"},
            {"Window/Title", TForm::Child,
             [](const SSeen& s)
             { return s.app->m_window != nullptr ? std::string(s.app->m_window->getTitle().getBuffer()) : "none"; },
             "Walk Title", "Walk Title", nullptr, nullptr, "User Application"},
            {"Window/Width", TForm::Child, [](const SSeen& s) { return sizePart(s, 0); }, "640", "640", "abc", "0", "1280"},
            {"Window/Height", TForm::Child, [](const SSeen& s) { return sizePart(s, 1); }, "480", "480", "abc", "0", "720"},
            {"Window/Attribs", TForm::Child,
             [](const SSeen& s)
             { return s.app->m_window != nullptr ? attributeWords(s.app->m_window->getAttributes()) : "none"; },
             "centered NOBORDER", "NoBorder|Centered", nullptr, nullptr, "NoBorder|NoSysMenu|NoVSync"},
            {"Window/Monitor", TForm::Child, [](const SSeen& s) { return offered(s, "Window.Monitor"); }, "1", "1", "abc",
             "0", "0"},
            {"Window/MouseCursor/Visible", TForm::Child, [](const SSeen& s) { return truth(s.app->m_cursorVisible); },
             "False", "false", "abc", "false", "true"},
            {"Window/MouseCursor/Focus", TForm::Child, member(&C::m_mouseMode), "CENTERED", "1", "abc", "0", "0"},
            {"Window/MouseCursor/Icon@File", TForm::Attribute,
             [](const SSeen&) { return cursorImage([](const C2DImage&) { return std::string("image"); }); },
             cursor.c_str(), "image", nullptr, nullptr, nullptr},
            {"Window/MouseCursor/Icon/Left", TForm::Child,
             [](const SSeen&) { return cursorImage([](const C2DImage& i) { return std::to_string(i.getPixels()[0] / 4); }); },
             "8", "8", "abc", "0", "0"},
            {"Window/MouseCursor/Icon/Top", TForm::Child,
             [](const SSeen&) { return cursorImage([](const C2DImage& i) { return std::to_string(i.getPixels()[1] / 4); }); },
             "4", "4", "abc", "0", "0"},
            {"Window/MouseCursor/Icon/Width", TForm::Child,
             [](const SSeen&) { return cursorImage([](const C2DImage& i) { return std::to_string(i.getWidth()); }); },
             "16", "16", nullptr, nullptr, "32"},
            {"Window/MouseCursor/Icon/Height", TForm::Child,
             [](const SSeen&) { return cursorImage([](const C2DImage& i) { return std::to_string(i.getHeight()); }); },
             "12", "12", nullptr, nullptr, "32"},
            {"Window/MouseCursor/Icon/XOffset", TForm::Child,
             [](const SSeen&) { return hotSpot(false); },
             "3", "3", "abc", "0", "0"},
            {"Window/MouseCursor/Icon/YOffset", TForm::Child,
             [](const SSeen&) { return hotSpot(true); },
             "5", "5", "abc", "0", "0"},
            {"Window/Screenshot/Width", TForm::Child, member(&C::m_screenshotWidth), "320", "320", "abc", "0", "0"},
            {"Window/Screenshot/Height", TForm::Child, member(&C::m_screenshotHeight), "200", "200", "abc", "0", "0"},
            // Renderer.
            {"Renderer@Type", TForm::Attribute,
             [](const SSeen& s)
             { return dynamic_cast<CDX11Renderer*>(s.app->m_renderer.get()) != nullptr ? "Direct3D 11" : "none"; },
             "DX11", "Direct3D 11", nullptr, nullptr, nullptr},
            {"Renderer/DepthMode", TForm::Child,
             [](const SSeen& s)
             { return s.app->m_renderer != nullptr ? std::to_string(s.app->m_renderer->getDepthMode()) : "none"; },
             "Reversed", "3", "abc", "0", "0"},
            {"Renderer/Progress/Background", TForm::Child,
             [](const SSeen& s) { return s.app->m_loadingBackground != nullptr ? "texture" : "none"; }, nullptr, nullptr,
             nullptr, nullptr, nullptr},
            {"Renderer/Progress/LoadingIcon", TForm::Child,
             [](const SSeen& s) { return s.app->m_loadingIcon != nullptr ? "texture" : "none"; }, nullptr, nullptr,
             nullptr, nullptr, nullptr},
            {"Renderer/Progress/LoadingIcon@X", TForm::Attribute, member(&C::m_loadingIconX), "0.5", "0.5", "abc", "0", "0"},
            {"Renderer/Progress/LoadingIcon@Y", TForm::Attribute, member(&C::m_loadingIconY), "0.25", "0.25", "abc", "0",
             "-0.9"},
            {"Renderer/Progress/LoadingIcon@Size", TForm::Attribute, member(&C::m_loadingIconSize), "0.2", "0.2", "abc",
             "0", "0.085"},
            {"Renderer/Progress/LoadingIcon@Speed", TForm::Attribute, member(&C::m_loadingIconSpeed), "2", "2", "abc",
             "0", "1"},
            // Scene: an octree holding a directional light holding the camera.
            {"Scene@State", TForm::Attribute, [](const SSeen& s) { return s.app->m_scene != nullptr ? "scene" : "none"; },
             "TRUE", "scene", nullptr, nullptr, nullptr},
            {"Scene/Node@Type", TForm::Attribute,
             [](const SSeen& s)
             {
                 CSceneNode* root = s.app->m_sceneRoot.get();
                 // Tries the specific kinds one after another and falls back to "transform" for a
                 // root that is none of them, which is also what an unknown type in the document
                 // produces.
                 return root == nullptr                                       ? "none"
                        : dynamic_cast<COctree*>(root) != nullptr             ? "octree"
                        : dynamic_cast<CInfiniteLight*>(root) != nullptr      ? "inflight"
                        : dynamic_cast<CPerspectiveCamera*>(root) != nullptr  ? "camera"
                                                                              : "transform";
             },
             nullptr, nullptr, nullptr, nullptr, nullptr},
            {"Scene/Node@Name", TForm::Attribute,
             [](const SSeen& s)
             {
                 CSceneNode* root = s.app->m_sceneRoot.get();
                 // Compares the identifier and not the text, so a node without a name is reported
                 // as such, whatever its tag would print.
                 return root == nullptr                                 ? std::string("none")
                        : root->getName().getID() == CNameTag::UnnamedID ? std::string("(unnamed)")
                                                                        : std::string(root->getName().getString().getBuffer());
             },
             "World", "World", nullptr, nullptr, "(unnamed)"},
            {"Scene/Node/SplitLimit", TForm::Child,
             [](const SSeen& s) { return octreeRoot(s) != nullptr ? std::to_string(octreeRoot(s)->m_maxEntitiesPerLeaf) : "none"; },
             "4", "4", nullptr, nullptr, "8"},
            {"Scene/Node/MinNodeSize", TForm::Child,
             [](const SSeen& s) { return octreeRoot(s) != nullptr ? number(octreeRoot(s)->m_minNodeSize) : "none"; }, "0.5",
             "0.5", nullptr, nullptr, "0.0001"},
            {"Scene/Node/BBox/Min", TForm::Element, octreeBox(false), "X=\"-100\"", "(-100, -4096, -4096)", nullptr, nullptr,
             "(-4096, -4096, -4096)"},
            {"Scene/Node/BBox/Max", TForm::Element, octreeBox(true), "Z=\"100\"", "(4096, 4096, 100)", nullptr, nullptr,
             "(4096, 4096, 4096)"},
            {"Scene/Node/Node/Temperature", TForm::Child, light("Scene/Node/Node/Temperature"), "5000", "5000", "abc", "0",
             "6550"},
            {"Scene/Node/Node/Intensity", TForm::Child, light("Scene/Node/Node/Intensity"), "50", "50", "abc", "0", "100"},
            {"Scene/Node/Node/Efficacy", TForm::Child, light("Scene/Node/Node/Efficacy"), "60", "60", "abc", "0", "93"},
            {"Scene/Node/Node/Node/Position", TForm::Element,
             [](const SSeen& s)
             {
                 auto* node = dynamic_cast<CTransformNode*>(camera(s));
                 // The row writes X and Z only. The 0 seen for Y shows that a missing component
                 // keeps its default instead of spoiling the whole vector.
                 return node != nullptr ? vector({node->getPosition().x, node->getPosition().y, node->getPosition().z})
                                        : "none";
             },
             "X=\"1.5\" Z=\"-3\"", "(1.5, 0, -3)", "X=\"abc\" Y=\"abc\" Z=\"abc\"", "(0, 0, 0)", "(0, 0, 0)"},
            {"Scene/Node/Node/Node/Direction", TForm::Element, [](const SSeen& s) { return cameraAxis(s, 2); }, "X=\"1\"",
             "(0.7071, 0, 0.7071)", nullptr, nullptr, "(0, 0, 1)"},
            {"Scene/Node/Node/Node/Right", TForm::Element, [](const SSeen& s) { return cameraAxis(s, 0); }, "Z=\"-1\"",
             "(0.7071, 0, -0.7071)", nullptr, nullptr, "(1, 0, 0)"},
            {"Scene/Node/Node/Node/FOV", TForm::Child,
             [](const SSeen& s)
             {
                 auto* perspective = dynamic_cast<CPerspectiveCamera*>(camera(s));
                 // The camera keeps the angle in radians and the document gives degrees. Rounding
                 // to three decimals removes the error of converting there and back, so 90 is seen
                 // as 90.
                 return perspective != nullptr ? number(std::round(perspective->getFov() * 180.0 / 3.14159265358979 * 1000.0) / 1000.0)
                                               : "none";
             },
             "90", "90", "abc", "0", "60"},
            {"Scene/Node/Node/Node/AspectRatio", TForm::Child,
             [](const SSeen& s)
             {
                 auto* perspective = dynamic_cast<CPerspectiveCamera*>(camera(s));
                 return perspective != nullptr ? number(perspective->getAspectRatio()) : "none";
             },
             "2.5", "2.5", "abc", "0", "1.777"},
            {"Scene/Node/Node/Node/ZNear", TForm::Child,
             [](const SSeen& s) { return camera(s) != nullptr ? number(camera(s)->getNearPlane()) : "none"; }, "0.5", "0.5",
             "abc", "0", "0.0003"},
            {"Scene/Node/Node/Node/ZFar", TForm::Child,
             [](const SSeen& s) { return camera(s) != nullptr ? number(camera(s)->getFarPlane()) : "none"; }, "1000", "1000",
             "abc", "0", "1e+09"},
            {"Scene/Node/Node/Node/MinHistogramExposure", TForm::Child, cameraField(&CCamera::m_minHistogramExposure), "1.5",
             "1.5", "abc", "0", "2.49"},
            {"Scene/Node/Node/Node/MinExposure", TForm::Child, cameraField(&CCamera::m_minExposure), "1.75", "1.75", "abc", "0",
             "2.5"},
            {"Scene/Node/Node/Node/MaxHistogramExposure", TForm::Child, cameraField(&CCamera::m_maxHistogramExposure), "12",
             "12", "abc", "0", "16.6"},
            {"Scene/Node/Node/Node/MaxExposure", TForm::Child, cameraField(&CCamera::m_maxExposure), "11", "11", "abc", "0",
             "16.5"},
            {"Scene/Node/Node/Node/HistogramLowPercent", TForm::Child, cameraField(&CCamera::m_histogramLowPercent), "1.5", "1",
             "abc", "0", "0.8"},
            {"Scene/Node/Node/Node/HistogramHighPercent", TForm::Child, cameraField(&CCamera::m_histogramHighPercent), "0.9",
             "0.9", "abc", "0", "0.99"},
            {"Scene/Node/Node/Node/BloomThreshold", TForm::Child, cameraField(&CCamera::m_bloomThreshold), "4", "4", "abc", "0",
             "6"},
            {"Scene/Node/Node/Node/BloomMagnitude", TForm::Child, cameraField(&CCamera::m_bloomMagnitude), "0.5", "0.5", "abc",
             "0", "1"},
            {"Scene/Node/Node/Node/EyeAdaptationRate", TForm::Child, cameraField(&CCamera::m_eyeAdaptationRate), "2", "2", "abc",
             "0", "3"},
            {"Scene/Node/Node/Node/VisibleRangeFStops", TForm::Child, cameraField(&CCamera::m_visibleRangeFStops), "7", "7",
             "abc", "0", "8.3"},
            {"Scene/Node/Node/Node/ApertureSize", TForm::Child, cameraField(&CCamera::m_apertureSize), "5", "5", "abc", "0",
             "8.3"},
            {"Scene/Node/Node/Node/UseAutoExposure", TForm::Child,
             [](const SSeen& s) { return camera(s) != nullptr ? truth(camera(s)->m_useAutoExposure) : "none"; }, "false",
             "false", "abc", "false", "true"},
            {"Scene/Node/Node/Node/WhitePointFactor", TForm::Child, cameraField(&CCamera::m_whitePointFactor), "0.6", "0.6",
             "abc", "0", "0.3"},
            {"Scene/Node/Node/Node/ToneMapperID", TForm::Child,
             [](const SSeen& s) { return camera(s) != nullptr ? std::to_string(camera(s)->m_toneMapperId) : "none"; },
             "3", "3", "abc", "0", "0"},
            {"Scene/Node/Node/Node/Contrast", TForm::Child,
             [](const SSeen& s) { return camera(s) != nullptr ? number(camera(s)->m_toneCurve.x) : "none"; }, "0.5", "0.5",
             "abc", "0", "0.35"},
            {"Scene/Node/Node/Node/Saturation", TForm::Child,
             [](const SSeen& s) { return camera(s) != nullptr ? number(camera(s)->m_toneCurve.y) : "none"; }, "0.75", "0.75",
             "abc", "0", "1"},
            {"Scene/Node/Node/Node/Heel", TForm::Child,
             [](const SSeen& s) { return camera(s) != nullptr ? number(camera(s)->m_toneCurve.z) : "none"; }, "0.6", "0.6",
             "abc", "0", "0.8"},
            {"Scene/Node/Node/Node/Toe", TForm::Child,
             [](const SSeen& s) { return camera(s) != nullptr ? number(camera(s)->m_toneCurve.w) : "none"; }, "0.25", "0.25",
             "abc", "0", "0.45"},
            // Pipeline: the HDR pipe's parameters.
            {"Pipeline@State", TForm::Attribute,
             [](const SSeen& s) { return s.app->m_renderPipe != nullptr ? "pipeline" : "none"; }, "True", "pipeline",
             nullptr, nullptr, nullptr},
            {"Pipeline/Settings/FlareParams/StreakSpread", TForm::Child, flareValue(&SHDRParameters::streakSpread), "2",
             "2", "abc", "0", "1.2"},
            {"Pipeline/Settings/FlareParams/StreakAttenuation", TForm::Child,
             flareValue(&SHDRParameters::streakAttenuation), "0.5", "0.5", "abc", "0", "0.85"},
            {"Pipeline/Settings/FlareParams/StreakDirection", TForm::Element, flareVector(&SHDRParameters::streakDirection),
             "Y=\"0.5\"", "(1, 0.5)", "X=\"abc\" Y=\"abc\"", "(0, 0)", "(1, 0.187)"},
            {"Pipeline/Settings/FlareParams/StreakCount", TForm::Child,
             [](const SSeen& s)
             { return flare(s, [](const SHDRParameters& p) { return std::to_string(p.streakCount); }); },
             "3", "3", "abc", "0", "4"},
            {"Pipeline/Settings/FlareParams/GhostHaloSize", TForm::Element, flareVector(&SHDRParameters::ghostHaloSize),
             "X=\"0.3\"", "(0.3, 0.6)", "X=\"abc\" Y=\"abc\"", "(0, 0)", "(0.4, 0.6)"},
            {"Pipeline/Settings/FlareParams/GhostSpread", TForm::Child, flareValue(&SHDRParameters::ghostSpread), "0.5",
             "0.5", "abc", "0", "0.275"},
            {"Pipeline/Settings/FlareParams/GhostFalloff", TForm::Child, flareValue(&SHDRParameters::ghostFalloff), "20",
             "20", "abc", "0", "28"},
            {"Pipeline/Settings/FlareParams/GhostAberration", TForm::Child, flareValue(&SHDRParameters::ghostAberration),
             "2", "2", "abc", "0", "3"},
            {"Pipeline/Settings/FlareParams/GhostBias", TForm::Child, flareValue(&SHDRParameters::ghostBias), "0.1", "0.1",
             "abc", "0", "0.05"},
            {"Pipeline/Settings/FlareParams/GhostScale", TForm::Child, flareValue(&SHDRParameters::ghostScale), "0.9",
             "0.9", "abc", "0", "0.4"},
            {"Pipeline/Settings/FlareParams/SofterStreaks", TForm::Child,
             [](const SSeen& s) { return flare(s, [](const SHDRParameters& p) { return truth(p.softerStreaks); }); }, "1",
             "true", "abc", "false", "false"},
            {"Pipeline/Settings/MotionBlur/TargetFPS", TForm::Child,
             [](const SSeen& s) { return flare(s, [](const SHDRParameters& p) { return std::to_string(p.targetFPS); }); },
             "60", "60", "abc", "0", "120"},
            // Physics.
            {"Physics@Type", TForm::Attribute, [](const SSeen& s) { return s.app->m_physics != nullptr ? "world" : "none"; },
             "ODE", "world", nullptr, nullptr, nullptr},
            {"Physics/TimeStep", TForm::Child,
             [](const SSeen& s) { return s.app->m_physics != nullptr ? number(s.app->m_physics->getTimeStep()) : "none"; },
             "0.015625", "0.015625", nullptr, nullptr, "0.01"},
            {"Physics/TTP", TForm::Child,
             [](const SSeen& s) { return s.app->m_physics != nullptr ? number(s.app->m_physics->getTTP()) : "none"; }, "10",
             "10", "abc", "0", "15"},
            {"Physics/Gravity", TForm::Element,
             [](const SSeen& s)
             {
                 if (s.app->m_physics == nullptr)
                 {
                     return std::string("none");
                 }
                 // Only Y is written in the value column, and X and Z stay 0. The reference is
                 // read at once, while the application still holds the world.
                 const SVec3DF& g = s.app->m_physics->getGravity();
                 return vector({g.x, g.y, g.z});
             },
             "Y=\"-9.81\"", "(0, -9.81, 0)", "X=\"abc\" Y=\"abc\" Z=\"abc\"", "(0, 0, 0)", "(0, 0, 0)"},
            // Planet engine.
            {"PlanetEngine@State", TForm::Attribute,
             [](const SSeen& s) { return s.app->m_spaceManager != nullptr || s.app->m_planetManager != nullptr ? "on" : "none"; },
             "true", "on", nullptr, nullptr, nullptr},
            {"PlanetEngine/Space@State", TForm::Attribute,
             [](const SSeen& s) { return s.app->m_spaceManager != nullptr ? "space manager" : "none"; }, "true",
             "space manager", nullptr, nullptr, nullptr},
            {"PlanetEngine/Space/Galaxy@State", TForm::Attribute,
             [](const SSeen& s) { return s.app->m_galaxy != nullptr ? "galaxy" : "none"; }, "true", "galaxy", nullptr,
             nullptr, nullptr},
            {"PlanetEngine/Space/Galaxy/DensityFile", TForm::Child,
             [](const SSeen& s)
             {
                 // Three answers keep a missing galaxy apart from a galaxy without a density
                 // image, so a failure tells which of the two steps went wrong.
                 return s.app->m_galaxy == nullptr                       ? "none"
                        : s.app->m_galaxy->getDensityImage() != nullptr ? "image"
                                                                        : "no image";
             },
             density.c_str(), "image", nullptr, nullptr, nullptr},
            {"PlanetEngine/Space/Galaxy/Seed", TForm::Child,
             [](const SSeen& s) { return s.app->m_galaxy != nullptr ? std::to_string(s.app->m_galaxy->getSeed()) : "none"; },
             "7", "7", nullptr, nullptr, nullptr},
            // Out in the sparse halo, where refining the galaxy around the position costs the least.
            {"PlanetEngine/Space/Galaxy/Position", TForm::Element,
             [](const SSeen& s)
             {
                 // The document gives X only, so Y and Z show the position's own defaults. This is
                 // the one place where they are checked.
                 const SVec3DF& p = s.app->m_galaxyPosition;
                 return vector({p.x, p.y, p.z});
             },
             "X=\"60000\"", "(60000, -21.63, -28648.67)", nullptr, nullptr, nullptr},
            {"PlanetEngine/Planets@State", TForm::Attribute,
             [](const SSeen& s) { return s.app->m_planetManager != nullptr ? "planet manager" : "none"; }, "true",
             "planet manager", nullptr, nullptr, nullptr},
            {"PlanetEngine/Planets/UseCPUGeneration", TForm::Child,
             [](const SSeen& s)
             { return s.app->m_planetManager != nullptr ? truth(s.app->m_planetManager->usesCPUGeneration()) : "none"; },
             "true", "true", "abc", "false", "false"},
            // Input, over the scripted devices with two pads connected.
            {"Input/Mouse/Sensitivity", TForm::Child,
             [](const SSeen& s)
             { return s.app->m_inputMapper != nullptr ? number(s.app->m_inputMapper->getMouseSensitivity()) : "none"; },
             "7", "7", "abc", "0", "5"},
            {"Input/Joystick@ID", TForm::Attribute, [](const SSeen& s) { return std::to_string(joystickSlot(s)); }, "2",
             "2", "abc", "0", "0"},
            {"Input/Joystick/Identifier", TForm::Child, [](const SSeen& s) { return joystickOffered(s, ".Identifier"); },
             "Second", "Second", nullptr, nullptr, "First"},
            {"Input/Joystick/DeadZone", TForm::Child,
             [](const SSeen& s)
             {
                 const int slot = joystickSlot(s);
                 // The dead zone is kept by the mapper for each controller and axis. Axis 0 is
                 // read as the sample, and the slot is checked first because -1 would turn into a
                 // huge unsigned number.
                 return slot < 0 ? std::string("none")
                                 : number(s.app->m_inputMapper->getJoystickDeadzone(static_cast<std::uint32_t>(slot), 0));
             },
             "0.2", "0.2", "abc", "0", "0.075"},
            // The mapper clamps the power to 0.01 at least: the value read is seen at the setting's question.
            {"Input/Joystick/Power", TForm::Child, [](const SSeen& s) { return joystickOffered(s, ".Power"); }, "2", "2",
             "abc", "0", "1"},
            {"Input/Joystick/ForceFeedback", TForm::Child, [](const SSeen& s) { return joystickOffered(s, ".ForceFeedback"); },
             "TRUE", "true", "abc", "false", "false"},
            {"Input/Joystick/AxisCalibration/Mode", TForm::Child,
             [](const SSeen& s)
             {
                 // The slot is looked up anew by each observer, since the ID row moves the
                 // controller to slot 2 in one column and leaves it in slot 0 in the others.
                 const int slot = joystickSlot(s);
                 return slot < 0 ? std::string("none")
                                 : std::to_string(static_cast<int>(s.app->m_joysticks[slot]->getCalibrationMode()));
             },
             "disabled", "1", "abc", "0", "0"},
            {"Input/Joystick/AxisCalibration/Axis@ID", TForm::Attribute,
             [](const SSeen& s)
             {
                 const int slot = joystickSlot(s);
                 if (slot < 0)
                 {
                     return std::string("none");
                 }
                 std::string out;
                 // Lists the axes whose idle value is not zero, each as axis and value: axis 3
                 // with 0.25 gives "3=0.25". This shows both attributes at once, so the Idle row
                 // has no observer of its own, and an idle value on the wrong axis is noticed as
                 // well.
                 for (std::uint32_t axis = 0; axis < 6; ++axis)
                 {
                     const float idle = s.app->m_joysticks[slot]->getAxisIdle(axis);
                     out += idle != 0.0f ? (out.empty() ? "" : " ") + std::to_string(axis) + "=" + number(idle) : "";
                 }
                 return out.empty() ? std::string("none") : out;
             },
             nullptr, nullptr, nullptr, nullptr, nullptr},
            {"Input/Joystick/AxisCalibration/Axis@Idle", TForm::Attribute, nullptr, nullptr, nullptr, nullptr, nullptr,
             nullptr},
            {"Input/Profile", TForm::Child,
             [](const SSeen& s)
             { return s.app->m_inputMapper != nullptr ? std::to_string(s.app->m_inputMapper->getEventCount()) + " events" : "none"; },
             profile.c_str(), "1 events", nullptr, nullptr, "0 events"},
            {"Input/LogJoysticksRate", TForm::Child, member(&C::m_logJoysticksRate), "2", "2", "abc", "0", "0"},
            // Network.
            {"Network@State", TForm::Attribute, [](const SSeen& s) { return s.app->m_network != nullptr ? "network" : "none"; },
             "true", "network", nullptr, nullptr, nullptr},
            {"Network/WinHttp@State", TForm::Attribute,
             [](const SSeen& s) { return s.app->m_winHttp != nullptr ? "http client" : "none"; }, "true", "http client",
             nullptr, nullptr, nullptr},
            {"Network/WinHttp/ReportErrors", TForm::Child,
             [](const SSeen& s) { return winHttp(s, [](const CWinHttpManager& h) { return truth(h.m_reportErrors); }); },
             "true", "true", "abc", "false", "false"},
            {"Network/WinHttp/AutoCookies", TForm::Child,
             [](const SSeen& s) { return winHttp(s, [](const CWinHttpManager& h) { return truth(h.m_autoCookies); }); },
             "false", "false", "abc", "false", "true"},
            {"Network/WinHttp/Timeout", TForm::Child,
             [](const SSeen& s) { return winHttp(s, [](const CWinHttpManager& h) { return number(h.m_timeout); }); }, "5.5",
             "5.5", "abc", "0", "30"},
            // Sound, on the sound library's stand-in.
            {"Sound@Type", TForm::Attribute,
             [](const SSeen& s) { return sound(s, [](CFMODSoundManager&) { return std::string("fmod"); }); }, "FMOD", "fmod",
             nullptr, nullptr, nullptr},
            {"Sound/MaxChannels", TForm::Child,
             [](const SSeen& s) { return sound(s, [](CFMODSoundManager& m) { return std::to_string(m.getMaxChannels()); }); },
             "32", "32", nullptr, nullptr, "1024"},
            {"Sound/UnitsScale", TForm::Child,
             [](const SSeen& s) { return sound(s, [](CFMODSoundManager& m) { return number(m.getUnitsScale()); }); }, "0.5",
             "0.5", nullptr, nullptr, "0.001"},
            {"Sound/DopplerScale", TForm::Child,
             [](const SSeen& s) { return sound(s, [](CFMODSoundManager& m) { return number(m.getDopplerScale()); }); }, "2",
             "2", "abc", "0", "1"},
            // Settings: the quality levels and the anisotropy, which below 1 follows the texture quality.
            {"Settings/TextureQuality", TForm::Child, level(&C::m_textureQuality), "3", "3", "abc", "0", "2"},
            {"Settings/LightingQuality", TForm::Child, level(&C::m_lightingQuality), "1", "1", "abc", "0", "2"},
            {"Settings/ShadowQuality", TForm::Child, level(&C::m_shadowQuality), "0", "0", "abc", "0", "2"},
            {"Settings/GeometryQuality", TForm::Child, level(&C::m_geometryQuality), "3", "3", "abc", "0", "2"},
            {"Settings/AntiAliasingQuality", TForm::Child, level(&C::m_antiAliasingQuality), "2", "2", "abc", "0", "1"},
            {"Settings/TerrainQuality", TForm::Child, level(&C::m_terrainQuality), "0", "0", "abc", "0", "2"},
            {"Settings/PlanetsQuality", TForm::Child, level(&C::m_planetsQuality), "3", "3", "abc", "0", "2"},
            {"Settings/MaxAnisotropy", TForm::Child, member(&C::m_maxAnisotropy), "16", "16", "abc", "1", "4"},
        };
        // The table is turned into two lookups by path, so that later documents can name a key
        // without repeating its form or its observer.
        std::map<std::string, TObserve> observers;
        std::map<std::string, TForm> forms;
        for (const SKey& key : keys)
        {
            observers[key.path] = key.observe;
            forms[key.path] = key.form;
        }
        // Works only for paths in the table, as at throws for others. This catches a misspelled
        // key, and writes to places outside the table have to state their form themselves.
        const auto write = [&](const std::string& path, const std::string& text) { return SWrite{path, forms.at(path), text}; };

        // What every column needs switched on; the keys that switch are tried by the small runs below.
        // What every column needs switched on; the keys that switch are tried by the small runs below. No
        // renderer: a device and its pipeline are built once, below.
        const std::vector<SWrite> base = {
            write("Renderer@Type", "none"),
            write("Window/MouseCursor/Icon@File", cursor),
            write("Scene@State", "true"),
            write("Scene/Node@Type", "octree"),
            {"Scene/Node/Node@Type", TForm::Attribute, "inflight"},
            {"Scene/Node/Node/Node@Type", TForm::Attribute, "camera"},
            write("Physics@Type", "ode"),
            write("PlanetEngine@State", "true"),
            write("PlanetEngine/Planets@State", "true"),
            write("Network@State", "true"),
            write("Network/WinHttp@State", "true"),
            write("Sound@Type", "fmod"),
            {"Input/Joystick/AxisCalibration", TForm::Child, ""},
            // Only the game section's mods are read.
            {"Mods/Path", TForm::Child, "root"},
        };
        // The order matters: the last three writes are the scene, its camera and the pipeline, and
        // the renderer runs below cut exactly these off the end. New writes that every graphics
        // run needs belong before them.
        const std::vector<SWrite> graphicsBase = {
            {"Window/Attribs", TForm::Child, "NoBorder"},
            {"Window/Width", TForm::Child, "64"},
            {"Window/Height", TForm::Child, "48"},
            write("Renderer@Type", "DX11"),
            {"Renderer/Progress/Background", TForm::Child, writeCursorSource(m_folder / "background.png")},
            // Not the cursor's file: a name is one kind of resource, an image or a texture.
            {"Renderer/Progress/LoadingIcon", TForm::Child, writeCursorSource(m_folder / "icon.png")},
            write("Scene@State", "true"),
            {"Scene/Node@Type", TForm::Attribute, "camera"},
            write("Pipeline@State", "true"),
        };
        using TChoice = std::function<bool(const SKey&)>;
        // A search backwards from position 0 can only match at the start, so this tests for a
        // prefix. It takes in both "Renderer@Type" and "Renderer/DepthMode".
        const TChoice renderer = [](const SKey& key) { return std::string(key.path).rfind("Renderer", 0) == 0; };
        const TChoice pipeline = [](const SKey& key) { return std::string(key.path).rfind("Pipeline", 0) == 0; };
        const TChoice graphics = [&](const SKey& key) { return renderer(key) || pipeline(key); };
        // The exact opposite of the graphics choice, so each key falls into one group and none is
        // tried in both or forgotten. The lambdas refer to each other and must stay in this scope.
        const TChoice others = [&](const SKey& key) { return !graphics(key); };
        const auto asWritten = [](const std::string& name) { return name; };
        const auto upper = [](std::string name)
        {
            for (char& c : name)
            {
                // The cast to unsigned char is needed because toupper is undefined for negative
                // values other than EOF, and char may be signed.
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            }
            return name;
        };
        const auto lower = [](const std::string& name) { return std::string(CString(name.c_str()).toLower().getBuffer()); };
        enum TColumn
        {
            Value,
            NonNumeric,
            Empty,
            Missing
        };
        struct SColumn
        {
            TColumn column;
            const char* name;
            std::function<std::string(const std::string&)> spell;
        };
        // Names written in capitals in one run and in small letters in another.
        const SColumn columns[] = {{Value, "values", upper},
                                   {NonNumeric, "non-numeric", lower},
                                   {Empty, "empty", asWritten},
                                   {Missing, "missing", asWritten}};
        // The writes of one column for the keys chosen, and what they should give.
        const auto columnOf = [&](const SColumn& column, const TChoice& chosen, std::vector<SWrite>& writes,
                                  std::map<std::string, std::string>& expected)
        {
            for (const SKey& key : keys)
            {
                // A vector has no text to leave empty, so its empty form has all four attributes
                // present without a value. Other forms get an empty string.
                const char* empty = key.form == TForm::Element ? "X=\"\" Y=\"\" Z=\"\" W=\"\"" : "";
                const char* text = column.column == Value ? key.value : column.column == NonNumeric ? key.nonNumeric : empty;
                // Empty and missing share the default. For Window/Height the four columns expect
                // 480, 0, 720 and 720.
                const char* seen = column.column == Value        ? key.valueSeen
                                   : column.column == NonNumeric ? key.nonNumericSeen
                                                                 : key.defaultSeen;
                // Skips a key that has nothing to expect in this column, that cannot be observed
                // or that belongs to the other group. It is neither written nor checked, so a
                // switch set by the base keeps its value.
                if (seen == nullptr || key.observe == nullptr || !chosen(key))
                {
                    continue;
                }
                expected[key.path] = seen;
                // In the missing column the default is still expected, but nothing is written.
                // That is the whole difference between it and the empty column.
                if (column.column != Missing)
                {
                    writes.push_back({key.path, key.form, text});
                }
            }
        };
        for (const SColumn& column : columns)
        {
            std::vector<SWrite> writes = base;
            std::map<std::string, std::string> expected;
            columnOf(column, others, writes, expected);
            auto seen = observe(column.name, writes, expected, observers, column.spell);
            for (const auto& [path, value] : expected)
            {
                // An empty result means that the run did not start and was reported by observe.
                // Comparing anyway would add a failure for each key and bury the real cause.
                if (!seen.empty())
                {
                    EXPECT_EQ(seen[path], value) << path << " in the " << column.name << " run";
                }
            }
        }

        // The renderer and the pipeline: one engine run with a device builds them from the values, and the
        // pipeline step runs again on that application for the other columns, keeping the pipeline's shaders.
        // The renderer's other columns take an engine run each (a process holds one renderer at a time).
        {
            // One entry for each column, filled from two sources: the pipeline's part comes from
            // the shared device run and the renderer's part from runs of its own.
            std::vector<SWrite> writes[4];
            std::map<std::string, std::string> expected[4];
            std::map<std::string, std::string> seen[4];
            writes[0] = graphicsBase;
            columnOf(columns[0], graphics, writes[0], expected[0]);
            for (int c = 1; c < 4; ++c)
            {
                // Only the pipeline section is needed, because the scene and the renderer are
                // already there when this document is used.
                writes[c] = {write("Pipeline@State", "true")};
                columnOf(columns[c], pipeline, writes[c], expected[c]);
            }
            CKeyGame game;
            game.onInit = [&](CApplication& application)
            {
                for (int c = 0; c < 4; ++c)
                {
                    // Column 0 is what the engine built from the file itself. For the others the
                    // pipeline step is called again, and the observers look right after it, before
                    // the next column replaces the result.
                    if (c > 0)
                    {
                        const std::string text = documentText(writes[c], columns[c].spell);
                        // The document has to live until the pipeline step returns, since the step
                        // is given a node inside it. The text is passed with its length.
                        CXML document(text.c_str(), static_cast<std::uint32_t>(text.size()));
                        // The name is asked in its usual spelling although the non-numeric column
                        // writes it in small letters, so the lookup has to ignore case.
                        application.createPipeline(document.getRoot()->getChild("Pipeline"));
                    }
                    // The renderer and pipeline keys are seen on objects and not in messages, so
                    // an empty log is enough for their observers.
                    const std::string noLog;
                    const SSeen context{&application, game, noLog, expected[c]};
                    for (const auto& entry : expected[c])
                    {
                        seen[c][entry.first] = observers.at(entry.first)(context);
                    }
                }
            };
            const std::string path = m_folder / "graphics.xml";
            writeText(path, documentText(writes[0], columns[0].spell));
            run({"prog"}, path.c_str(), &game);
            // Stops here when the device run did not start, because the results of all four
            // columns would be missing or incomplete.
            ASSERT_TRUE(game.initialised) << m_report;
            for (int c = 1; c < 4; ++c)
            {
                // Leaves out the scene, its node and the pipeline, so these runs build a renderer
                // with its loading pictures and nothing that would have to compile the pipeline's
                // shaders.
                std::vector<SWrite> rendererWrites(graphicsBase.begin(), graphicsBase.end() - 3);
                std::map<std::string, std::string> rendererExpected;
                columnOf(columns[c], renderer, rendererWrites, rendererExpected);
                const auto rendererSeen = observe(std::string("renderer-") + columns[c].name, rendererWrites,
                                                  rendererExpected, observers, columns[c].spell);
                // The two parts cannot collide, as one has only pipeline keys and the other only
                // renderer keys. Insert would keep an existing entry, but there is none.
                seen[c].insert(rendererSeen.begin(), rendererSeen.end());
                expected[c].insert(rendererExpected.begin(), rendererExpected.end());
            }
            for (int c = 0; c < 4; ++c)
            {
                for (const auto& [key, value] : expected[c])
                {
                    EXPECT_EQ(seen[c][key], value) << key << " in the " << columns[c].name << " graphics column";
                }
            }
        }

        // The keys that switch a step or a node on, and the keys other keys hide, one document each; a renderer
        // only where the row needs one.
        struct SRun
        {
            const char* name;
            // The complete list for the document: these runs do not start from the shared base, so
            // each row has to switch on what it needs and turn the renderer off where it has no
            // use for one.
            std::vector<SWrite> writes;
            std::vector<std::pair<const char*, const char*>> seen;
            // False passes no game to the engine main, which is the case where the path in the
            // document gets reported.
            bool withGame = true;
            // The start-up stops, with this in its report.
            const char* refusal = nullptr;
        };
        const SWrite noRenderer = write("Renderer@Type", "none");
        const SWrite scene = write("Scene@State", "true");
        // One calibration axis, with calibration disabled or left automatic.
        const auto axisRun = [&](const char* name, bool disabled, const char* id, const char* idle, const char* seen)
        {
            // The result is listed under the axis ID, since that observer shows the axis together
            // with its idle value. An ID of "abc" is read as 0 and gives "0=0.5", while an empty
            // ID leaves the axis out and gives "none".
            return SRun{name,
                        {write("Input/Joystick/AxisCalibration/Mode", disabled ? "Disabled" : "Automatic"),
                         write("Input/Joystick/AxisCalibration/Axis@ID", id),
                         write("Input/Joystick/AxisCalibration/Axis@Idle", idle), noRenderer},
                        {{"Input/Joystick/AxisCalibration/Axis@ID", seen}}};
        };
        // Each row isolates one decision. The "-abc" rows show what text that is no known word
        // does to a switch, the "-empty" rows what an empty one does, and the "-child" rows that a
        // State element is not taken for the State attribute. The window differs from the scene
        // here: with an empty state it is still created.
        const std::vector<SRun> runs = {
            {"window-off", {write("Window@State", "false"), noRenderer}, {{"Window/Title", "none"}}},
            {"window-abc", {write("Window@State", "abc"), noRenderer}, {{"Window/Title", "none"}}},
            {"window-empty-state", {write("Window@State", ""), noRenderer}, {{"Window/Title", "User Application"}}},
            {"window-state-child", {{"Window/State", TForm::Child, "false"}, noRenderer}, {{"Window/Title", "User Application"}}},
            {"title-from-description",
             {write("Application/Description", "Described"), noRenderer},
             {{"Window/Title", "Described"}}},
            {"renderer-empty-type",
             {write("Renderer@Type", ""), {"Renderer/Progress/Background", TForm::Child, ""},
              {"Renderer/Progress/LoadingIcon", TForm::Child, ""}},
             {{"Renderer@Type", "Direct3D 11"}, {"Renderer/Progress/Background", "none"},
              {"Renderer/Progress/LoadingIcon", "none"}}},
            {"renderer-other", {write("Renderer@Type", "abc")}, {{"Renderer@Type", "none"}}},
            {"scene-abc", {write("Scene@State", "abc"), noRenderer}, {{"Scene@State", "none"}}},
            {"scene-empty", {write("Scene@State", ""), noRenderer}, {{"Scene@State", "none"}}},
            {"scene-state-child", {{"Scene/State", TForm::Child, "true"}, noRenderer}, {{"Scene@State", "none"}}},
            {"node-camera", {scene, write("Scene/Node@Type", "CaMeRa"), noRenderer}, {{"Scene/Node@Type", "camera"}}},
            {"node-other",
             {scene, write("Scene/Node@Type", "abc"), noRenderer},
             {{"Scene/Node@Type", "transform"}, {"Scene/Node@Name", "(unnamed)"}}},
            {"node-inflight", {scene, write("Scene/Node@Type", "InFlight"), noRenderer}, {{"Scene/Node@Type", "inflight"}}},
            // Dimensions of an octree that holds nothing, where zeros cannot make it split forever.
            {"octree-abc",
             {scene, write("Scene/Node@Type", "octree"), write("Scene/Node/SplitLimit", "abc"),
              write("Scene/Node/MinNodeSize", "abc"), write("Scene/Node/BBox/Min", "X=\"abc\" Y=\"abc\" Z=\"abc\""),
              write("Scene/Node/BBox/Max", "X=\"abc\" Y=\"abc\" Z=\"abc\""), noRenderer},
             {{"Scene/Node/SplitLimit", "0"},
              {"Scene/Node/MinNodeSize", "0"},
              {"Scene/Node/BBox/Min", "(0, 0, 0)"},
              {"Scene/Node/BBox/Max", "(0, 0, 0)"}}},
            {"octree-empty",
             {scene, write("Scene/Node@Type", "octree"), write("Scene/Node/SplitLimit", ""),
              write("Scene/Node/MinNodeSize", ""), write("Scene/Node/BBox/Min", "X=\"\" Y=\"\" Z=\"\""), noRenderer},
             {{"Scene/Node/SplitLimit", "8"}, {"Scene/Node/MinNodeSize", "0.0001"}, {"Scene/Node/BBox/Min", "(-4096, -4096, -4096)"}}},
            {"pipeline-abc", {scene, write("Pipeline@State", "abc"), noRenderer}, {{"Pipeline@State", "none"}}},
            {"pipeline-state-child",
             {scene, {"Pipeline/State", TForm::Child, "true"}, noRenderer},
             {{"Pipeline@State", "none"}}},
            {"physics-default", {write("Physics@Type", "Default"), noRenderer}, {{"Physics@Type", "world"}}},
            {"physics-other", {write("Physics@Type", "abc"), noRenderer}, {{"Physics@Type", "none"}}},
            {"physics-empty", {write("Physics@Type", ""), noRenderer}, {{"Physics@Type", "none"}}},
            {"planet-engine-abc",
             {scene, write("PlanetEngine@State", "abc"), write("PlanetEngine/Planets@State", "true"), noRenderer},
             {{"PlanetEngine@State", "none"}}},
            {"planet-engine-child-states",
             {scene, write("PlanetEngine@State", "true"), {"PlanetEngine/Space/State", TForm::Child, "true"},
              {"PlanetEngine/Planets/State", TForm::Child, "true"}, noRenderer},
             {{"PlanetEngine/Space@State", "none"}, {"PlanetEngine/Planets@State", "none"}}},
            {"galaxy-abc",
             {scene, write("PlanetEngine@State", "true"), write("PlanetEngine/Space@State", "true"),
              write("PlanetEngine/Space/Galaxy@State", "abc"), noRenderer},
             {{"PlanetEngine/Space@State", "space manager"}, {"PlanetEngine/Space/Galaxy@State", "none"}}},
            {"network-abc",
             {write("Network@State", "abc"), write("Network/WinHttp@State", "true"), noRenderer},
             {{"Network@State", "none"}, {"Network/WinHttp@State", "none"}}},
            {"http-empty",
             {write("Network@State", "true"), write("Network/WinHttp@State", ""), noRenderer},
             {{"Network@State", "network"}, {"Network/WinHttp@State", "none"}}},
            {"sound-other", {write("Sound@Type", "abc"), noRenderer}, {{"Sound@Type", "none"}}},
            // No channels and a units scale of 0 are values the sound library refuses: no sound, the start-up goes on.
            {"sound-channels-abc",
             {write("Sound@Type", "fmod"), write("Sound/MaxChannels", "abc"), noRenderer},
             {{"Sound@Type", "none"}}},
            {"sound-units-abc",
             {write("Sound@Type", "fmod"), write("Sound/UnitsScale", "abc"), noRenderer},
             {{"Sound@Type", "none"}}},
            // Idle values are read only with calibration disabled, from axes 0 to 5 with an ID.
            axisRun("axis", true, "3", "0.25", "3=0.25"),
            axisRun("axis-abc", true, "abc", "abc", "none"),
            axisRun("axis-id-abc", true, "abc", "0.5", "0=0.5"),
            axisRun("axis-without-id", true, "", "0.5", "none"),
            axisRun("axis-automatic", false, "3", "0.25", "none"),
            // Zeros that the objects refuse: text that is no number is read as 0, not as the default.
            {"time-step-abc", {write("Physics@Type", "ode"), write("Physics/TimeStep", "abc"), noRenderer}, {}, true,
             "Invalid time step"},
            {"cursor-width-abc",
             {write("Window/MouseCursor/Icon@File", cursor), write("Window/MouseCursor/Icon/Width", "abc"), noRenderer},
             {},
             true,
             "Cursor rectangle outside the source image"},
            // The game section's path is only reported, and only when the caller gave no game.
            {"no-game", {{"Game/Path", TForm::Child, "library.so"}}, {{"Game/Mods/Path", "'library.so'"}}, false},
        };
        for (const SRun& run : runs)
        {
            // Built from the row, so the observers that run are just the ones it names. A row that
            // expects a refusal names none, and its only check is the one in observe.
            std::map<std::string, std::string> expected;
            for (const auto& [path, value] : run.seen)
            {
                expected[path] = value;
            }
            // Names are written as they are, because the columns above have already tried other
            // spellings. The row's name becomes the document's file name, so it has to be unique
            // to keep the documents apart.
            auto seen = observe(run.name, run.writes, expected, observers, asWritten, run.withGame, run.refusal);
            for (const auto& [path, value] : expected)
            {
                if (!seen.empty())
                {
                    EXPECT_EQ(seen[path], value) << path << " in the " << run.name << " run";
                }
            }
        }
    }
} // namespace Orvane::Engine::Testing
