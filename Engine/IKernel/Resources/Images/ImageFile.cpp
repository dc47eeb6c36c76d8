/*
 * Picks the codec for an image file in both directions. For loading, deserializeImage offers a
 * stream to the entries of g_readers until one returns an image, and loadImageFile opens that
 * stream from a location first. For saving, saveImage turns the path's extension into a file kind,
 * opens the file and passes both to the image's own serialize. Reading goes by content, writing by
 * extension.
 */
#include "IKernel/Resources/Images/ImageFile.h"
#include "IKernel/Resources/Images/ImageFileCommon.h"

#include "IKernel/Debugging/CException.h"
#include "IKernel/Debugging/CLog.h"
#include "IKernel/Patterns/CRefPtr.h"
#include "IKernel/Resources/CStream.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/ImageBMP.h"
#include "IKernel/Resources/Images/ImageHDR.h"
#include "IKernel/Resources/Images/ImageTGA.h"
#include "IKernel/System/CFileName.h"
#include "IKernel/System/CFileStream.h"
#include "IKernel/System/CTimer.h"
#include "IKernel/Types/CString.h"

#include <cstring>

namespace Orvane::Engine
{
    namespace
    {
        CImage* _loadTGA(const CNameTag& name, CResourceLocation* location, CStream& stream)
        {
            return loadImageTGA(name, location, stream);
        }

        // loadImageBMP returns a C2DImage*, and a function with another return type cannot be
        // stored as a TImageReader even though the pointer itself converts. The wrapper does that
        // conversion.
        CImage* _loadBMP(const CNameTag& name, CResourceLocation* location, CStream& stream)
        {
            return loadImageBMP(name, location, stream);
        }

        CImage* _loadHDR(const CNameTag& name, CResourceLocation* location, CStream& stream)
        {
            return loadImageHDR(name, location, stream);
        }

        // The order matters: the first reader that returns an image ends the search.
        const TImageReader g_readers[] = {&loadImageDDS, &loadImagePNG, &_loadTGA, &_loadBMP,
                                          &loadImageJPEG, &_loadHDR};

    } // namespace

    // The count follows the table, so a new reader needs only an entry there. The array has static
    // lifetime, and the caller must not free it.
    const TImageReader* getImageReaders(uint32_t& count)
    {
        count = sizeof(g_readers) / sizeof(g_readers[0]);
        return g_readers;
    }

    // The loop does not rewind between readers, so it depends on a reader that refuses the stream
    // putting it back to the first byte. The logged time includes the readers that refused.
    CImage* deserializeImage(const CNameTag& name, CResourceLocation* location, CStream* stream)
    {
        if (stream == nullptr)
        {
            logPrint("Image '%s' could not be deserialized because its source stream was unable to open.\n",
                     ImageFiles::nameText(name));
            return nullptr;
        }
        CTimer timer;
        timer.start();
        for (TImageReader reader : g_readers)
        {
            if (reader == nullptr)
            {
                continue;
            }
            if (CImage* image = reader(name, location, *stream))
            {
                logPrint("Image '%s' was deserialized in %.2f seconds.\n", ImageFiles::nameText(name),
                         static_cast<double>(timer.getElapsed()));
                return image;
            }
        }
        logPrint("Image '%s' could not be deserialized due to being an unsupported format.\n", ImageFiles::nameText(name));
        return nullptr;
    }

    // A null location becomes an empty stream pointer, which deserializeImage logs and answers
    // with null. The stream is held here until reading is done.
    CImage* loadImageFile(const CNameTag& name, CResourceLocation* location)
    {
        CRefPtr<CStream> stream = location != nullptr ? location->openStream() : CRefPtr<CStream>();
        return deserializeImage(name, location, stream.get());
    }

    void serializeImage(const CImage& image, CStream& stream, uint32_t kind, int32_t quality)
    {
        image.serialize(stream, kind, quality);
    }

    // The comparison is exact: "jpg" and "jfif" both give Jpeg, but "JPG" gives -1. So does "hdr",
    // which has a reader but no entry here.
    int32_t getImageFileTypeForExtension(const CString& extension)
    {
        static const struct
        {
            const char* text;
            TImageFileType kind;
        } table[] = {{"png", TImageFileType::Png},  {"dds", TImageFileType::Dds},   {"bmp", TImageFileType::Bmp},
                     {"tga", TImageFileType::Tga},  {"tpic", TImageFileType::Tga},  {"vda", TImageFileType::Tga},
                     {"icb", TImageFileType::Tga},  {"vst", TImageFileType::Tga},   {"jpg", TImageFileType::Jpeg},
                     {"jpeg", TImageFileType::Jpeg}, {"jfi", TImageFileType::Jpeg}, {"jif", TImageFileType::Jpeg},
                     {"jfif", TImageFileType::Jpeg}, {"jpe", TImageFileType::Jpeg}};
        const char* text = extension.getBuffer();
        for (const auto& entry : table)
        {
            // strcmp must not get a null pointer; an extension without a buffer matches nothing.
            if (text != nullptr && std::strcmp(text, entry.text) == 0)
            {
                return static_cast<int32_t>(entry.kind);
            }
        }
        return -1;
    }

    bool saveImage(const CImage& image, const CString& path, int32_t quality)
    {
        // The extension is checked before the file is opened, so a refused save leaves an existing
        // file as it was.
        const CFileName fileName(path);
        const int32_t kind = getImageFileTypeForExtension(fileName.getExtension());
        if (kind < 0)
        {
            const CString message = CString("Cannot save '") + path + "' due to an unsupported extension!\n";
            // Passed as an argument, because a percent sign in the path would otherwise be taken
            // for a format specifier.
            logPrint("%s", message.getBuffer());
            return false;
        }
        CRefPtr<CFileStream> stream = CRefPtr<CFileStream>::adopt(new CFileStream(TStreamAccess::Write,
                                                                                  path.getBuffer()));
        if (!stream->isOpen())
        {
            logPrint("Cannot save '%s': the file could not be opened for writing!\n", path.getBuffer());
            return false;
        }
        // The cast relies on the refusal above, as -1 would turn into 4294967295.
        serializeImage(image, *stream, static_cast<uint32_t>(kind), quality);
        stream->close();
        return true;
    }
} // namespace Orvane::Engine
