/*
 * Supplies the create, reload and destroy steps that the name manager runs for image entries,
 * bundled into one record by getImageResourceCallbacks. Creation reads the image from its location
 * and links it to the process-wide image manager, and a later reload goes back through that link
 * to replace the contents. No state is kept here; the link lives in the image itself.
 */
#include "IKernel/Resources/Images/ImageResource.h"

#include "IKernel/Patterns/CNamed.h"
#include "IKernel/Resources/CResourceLocation.h"
#include "IKernel/Resources/Images/C2DImage.h"
#include "IKernel/Resources/Images/CImageManager.h"
#include "IKernel/Resources/Images/ImageFile.h"

namespace Orvane::Engine
{
    namespace
    {
        // The name manager loads only types that have a load step; images are read in the create step.
        void loadImageResource(CReferenced*, std::uint32_t, void*, void*, std::uint64_t*) {}
    } // namespace

    CManaged* createImageResource(CReferenced* source, std::uint32_t name, void*, void*, std::uint64_t)
    {
        // dynamic_cast gives null both for a null source and for one of another type, so
        // loadImageFile can be handed a null location.
        CImage* image = loadImageFile(CNameTag::fromID(name), dynamic_cast<CResourceLocation*>(source));
        if (image != nullptr)
        {
            if (CImageManager* manager = CImageManager::getInstance())
            {
                image->setManager(manager);
            }
        }
        return image;
    }

    void reloadImageResource(CReferenced* source, CNamed* object, void*, void*)
    {
        // Entries that are not 2D images, null included, are left as they are.
        C2DImage* image = dynamic_cast<C2DImage*>(object);
        if (image == nullptr)
        {
            return;
        }
        CResourceLocation* location = image->getLocation();
        if (location == nullptr)
        {
            location = dynamic_cast<CResourceLocation*>(source);
        }
        if (location == nullptr)
        {
            return;
        }
        CImageManager* manager = dynamic_cast<CImageManager*>(image->getManager());
        // An image created while no manager existed was given none by createImageResource, so the
        // process-wide one is asked for again; if there is still none, the reload is skipped.
        if (manager == nullptr)
        {
            manager = CImageManager::getInstance();
        }
        if (manager != nullptr)
        {
            // Keeps the location alive while the reload replaces the image's own reference to it.
            CRefPtr<CResourceLocation> held(location);
            manager->reloadFromLocation(image->getName(), held.get());
        }
    }

    void destroyResourceObject(CManaged* object, void*, void*)
    {
        delete object;
    }

    SNamedTypeCallbacks getImageResourceCallbacks()
    {
        SNamedTypeCallbacks callbacks;
        callbacks.load = &loadImageResource;
        callbacks.reload = &reloadImageResource;
        callbacks.destroy = &destroyResourceObject;
        callbacks.create = &createImageResource;
        callbacks.finishOnRenderThread = false;
        return callbacks;
    }
} // namespace Orvane::Engine
