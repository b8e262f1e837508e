/*
    PNGImageFormat and JPEGImageFormat for the Windows build, on stb_image and stb_image_write
    (Debian's header-only libstb-dev), in place of JUCE's loaders, which need libpng and libjpeg
    (see JuceGraphicsModule.cpp). The editor's artwork is PNG; ImageCache and
    ImageFileFormat::loadFrom reach these classes exactly as they reach JUCE's.

    Images with an alpha channel come back as premultiplied ARGB, others as RGB, as JUCE's
    loaders give them.
*/
#include <juce_graphics/juce_graphics.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO

// The stb headers are compiled into this file with static linkage, for PNG and JPEG only and
// without stdio, so they only read and write memory; their warnings are silenced only around the
// two includes.
JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wunused-function", "-Wsign-conversion", "-Wconversion",
                                     "-Wimplicit-fallthrough", "-Wshadow", "-Wmissing-field-initializers")
#include <stb_image.h>
#include <stb_image_write.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

namespace juce
{

namespace
{
    // Reads `size` bytes from the stream's current position, so the stream is moved on; a short
    // read gives false before any comparison.
    bool startsWith (InputStream& in, const void* magic, size_t size)
    {
        HeapBlock<char> header (size);
        return in.read (header, (int) size) == (int) size && std::memcmp (header, magic, size) == 0;
    }

    // stb decodes from a buffer, so the rest of the stream is read into memory first; an empty
    // stream, or one longer than stb's int length can describe, gives a null Image.
    Image decodeWithStb (InputStream& in)
    {
        MemoryBlock data;
        in.readIntoMemoryBlock (data);

        if (data.getSize() == 0 || data.getSize() > (size_t) std::numeric_limits<int>::max())
            return {};

        int width = 0, height = 0, channelsInFile = 0;
        // The last argument asks for four bytes per pixel whatever the file holds, so each row is
        // width * 4 bytes, while channelsInFile still reports the file's own count; the unique_ptr
        // frees the pixels on every return.
        std::unique_ptr<stbi_uc, void (*) (void*)> pixels (
            stbi_load_from_memory (static_cast<const stbi_uc*> (data.getData()), (int) data.getSize(),
                                   &width, &height, &channelsInFile, 4),
            stbi_image_free);

        if (pixels == nullptr)
            return {};

        // Two channels are grey with alpha and four are RGBA; one (grey) and three (RGB) have no
        // alpha and become an RGB image.
        const bool hasAlpha = channelsInFile == 2 || channelsInFile == 4;
        // The image is not cleared, since the loops below write every pixel.
        Image image (hasAlpha ? Image::ARGB : Image::RGB, width, height, false);
        const Image::BitmapData dest (image, Image::BitmapData::writeOnly);

        for (int y = 0; y < height; ++y)
        {
            auto* src = pixels.get() + (size_t) y * (size_t) width * 4;

            for (int x = 0; x < width; ++x, src += 4)
            {
                if (hasAlpha)
                {
                    auto* p = reinterpret_cast<PixelARGB*> (dest.getPixelPointer (x, y));
                    // stb gives R, G, B, A in that order, but setARGB takes alpha first; the pixel
                    // is then premultiplied to match ARGB images, so a half-transparent pure red
                    // (255, 0, 0, 128) ends with a red of about 128.
                    p->setARGB (src[3], src[0], src[1], src[2]);
                    p->premultiply();
                }
                else
                {
                    // The fourth byte of each stb pixel is not used here; an opaque alpha is
                    // passed.
                    reinterpret_cast<PixelRGB*> (dest.getPixelPointer (x, y))->setARGB (255, src[0], src[1], src[2]);
                }
            }
        }

        return image;
    }

    /** The image as straight (not premultiplied) RGBA rows, as stb_image_write takes them. */
    std::vector<unsigned char> toRgba (const Image& image)
    {
        // The size is computed in size_t so that width * height * 4 cannot overflow int.
        std::vector<unsigned char> rgba ((size_t) image.getWidth() * (size_t) image.getHeight() * 4);
        const Image::BitmapData src (image, Image::BitmapData::readOnly);
        auto* out = rgba.data();

        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto c = src.getPixelColour (x, y);
                *out++ = c.getRed();
                *out++ = c.getGreen();
                *out++ = c.getBlue();
                *out++ = c.getAlpha();
            }

        return rgba;
    }

    // stb's writers call this for each piece of output. The pair carries the stream and a success
    // flag; after one failed write the flag stays false and later writes are skipped, so a writer
    // reports failure even when stb itself finished.
    void writeToStream (void* context, void* data, int size)
    {
        auto* out = static_cast<std::pair<OutputStream*, bool>*> (context);
        out->second = out->second && out->first->write (data, (size_t) size);
    }

    // canUnderstand compares only these leading bytes: eight for PNG, three for JPEG.
    const unsigned char pngMagic[] = { 0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a };
    const unsigned char jpegMagic[] = { 0xff, 0xd8, 0xff };
}

//==============================================================================
PNGImageFormat::PNGImageFormat()  {}
PNGImageFormat::~PNGImageFormat() {}

String PNGImageFormat::getFormatName()                   { return "PNG"; }
bool PNGImageFormat::usesFileExtension (const File& f)   { return f.hasFileExtension ("png"); }
bool PNGImageFormat::canUnderstand (InputStream& in)     { return startsWith (in, pngMagic, sizeof (pngMagic)); }
Image PNGImageFormat::decodeImage (InputStream& in)      { return decodeWithStb (in); }

bool PNGImageFormat::writeImageToStream (const Image& image, OutputStream& out)
{
    if (! image.isValid())
        return false;

    const auto rgba = toRgba (image);
    std::pair<OutputStream*, bool> context { &out, true };
    // The row stride is width * 4. The result is true only when stb finished encoding and every
    // write to the stream succeeded.
    return stbi_write_png_to_func (writeToStream, &context, image.getWidth(), image.getHeight(), 4,
                                   rgba.data(), image.getWidth() * 4) != 0
        && context.second;
}

//==============================================================================
JPEGImageFormat::JPEGImageFormat() : quality (-1.0f) {}
JPEGImageFormat::~JPEGImageFormat() {}

void JPEGImageFormat::setQuality (float newQuality)       { quality = newQuality; }
String JPEGImageFormat::getFormatName()                   { return "JPEG"; }
// Both extensions are accepted, given as one semicolon-separated list.
bool JPEGImageFormat::usesFileExtension (const File& f)   { return f.hasFileExtension ("jpeg;jpg"); }
bool JPEGImageFormat::canUnderstand (InputStream& in)     { return startsWith (in, jpegMagic, sizeof (jpegMagic)); }
Image JPEGImageFormat::decodeImage (InputStream& in)      { return decodeWithStb (in); }

bool JPEGImageFormat::writeImageToStream (const Image& image, OutputStream& out)
{
    if (! image.isValid())
        return false;

    const auto rgba = toRgba (image);
    // A negative quality, as the constructor sets, gives 85; otherwise 0 to 1 maps to stb's 1 to
    // 100, so 0.9 gives 90, 0 is raised to 1, and 1.5 is cut to 100.
    const int q = quality < 0.0f ? 85 : jlimit (1, 100, roundToInt (quality * 100.0f));
    std::pair<OutputStream*, bool> context { &out, true };
    return stbi_write_jpg_to_func (writeToStream, &context, image.getWidth(), image.getHeight(), 4,
                                   rgba.data(), q) != 0
        && context.second;
}

} // namespace juce
