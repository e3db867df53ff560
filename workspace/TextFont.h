#pragma once

#include <GL/glew.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Short texts over the 3D view, in window pixels with the origin at the bottom left of the
// viewport. Two printers: PrintText draws 8-bit ASCII through 128 display lists made at load
// time (bytes 128..255 draw nothing), PrintWideText draws UTF-8 text of any characters, rendering
// each glyph as it prints. Both draw in the current colour, over whatever projection and
// modelview the caller has, which they leave as they found them. The ASCII printer restores the
// capabilities it switches but leaves its blend function; the wide printer draws under the
// caller's lighting and depth test and leaves blending and 2D texturing off.
//
// Load and every print need the GL context the font was loaded in, current on the calling
// thread; Release and the destructor need it when the font holds GL names. A font that is not
// loaded (no file, or FreeType refused it) makes no GL call at all: the printers return at once.
class TextFont {
public:
    // Font height in points, rasterised at 96 dots per inch.
    static constexpr float kHeight = 14.0f;
    // Display lists of the ASCII printer, one per code.
    static constexpr int kListCount = 128;
    // The texture table's size. Only its first kListCount entries get names, at load time (the
    // ASCII glyphs): the wide printer has a pool of its own, so the rest would never be bound,
    // and 65535 names cost the GL driver some 76 MB.
    static constexpr std::size_t kTextureTableSize = 65535;
    // A formatted text longer than this is cut.
    static constexpr std::size_t kMaxTextBytes = 255;
    // The wide printer wraps a line once its pen has gone this far right of the start.
    static constexpr int kWrapWidth = 900;

    // One line of the ASCII printer and the window position of its start. Line i lies
    // kHeight / 0.63 pixels (about 22.2) below line i - 1.
    struct PlacedLine {
        std::string_view text;
        float fX;
        float fY;
    };
    // The lines of text (every line feed ends one; what follows the last one is a line, also
    // when empty) placed from (x, y) down.
    static std::vector<PlacedLine> LayOutLines(float x, float y, std::string_view text);

    // The wide printer's pen in whole pixels. Lines go up: a line feed moves the pen
    // 16 + tallest up, a wrap 12 + tallest, where tallest is the height of the tallest glyph
    // printed so far, at least the font height.
    struct WidePen {
        WidePen(float x, float y);
        void LineFeed();
        // After a glyph of the given advance and rows: the pen moves right, and back to the
        // start x one line up when it has gone past kWrapWidth.
        void Advance(int advance, int rows);

        int nX0;
        int nX;
        int nY;
        int nTallest;
    };

    // The side of the power-of-two texture that holds n pixels of a glyph: 1 for 0 and 1.
    static int TextureSide(int n);

    // The text format makes with the arguments, cut at kMaxTextBytes bytes; empty for a null
    // format. The C library formats it, so "%f" follows the process locale: callers pass
    // locale-free number texts through "%s" where that matters.
    static std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

    TextFont() = default;
    ~TextFont();
    TextFont(const TextFont&) = delete;
    TextFont& operator=(const TextFont&) = delete;

    // Sets up FreeType, the display lists and texture table of the ASCII glyphs. A file that
    // cannot be opened answers false with nothing set up; a FreeType failure answers false,
    // writes one log entry with FreeType's step and leaves nothing set up. A loaded font is
    // released first.
    bool Load(const char* path);
    // Frees FreeType, the display lists and every texture name; nothing when not loaded.
    void Release();
    bool IsLoaded() const { return m_face != nullptr && m_pTextures != nullptr; }

    // Draws the formatted text at (x, y), line by line downwards.
    static void PrintText(TextFont& font, float x, float y, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    // Draws UTF-8 text at (x, y) truncated to whole pixels, lines and wraps going upwards.
    // Bytes that are not well-formed UTF-8 are skipped one at a time. A character FreeType cannot
    // load draws nothing, and the pen moves on by the last glyph's metrics. The wide glyphs have
    // textures of their own, so the ASCII printer's glyphs stay intact.
    static void PrintWideText(TextFont& font, float x, float y, const char* text);

    // Renders ASCII glyph code into textures[code] and records display list listBase + code,
    // which draws it at the current position and moves the position on by its advance. Answers
    // FreeType's failing step as text, or null when the list was made.
    static const char* MakeGlyphList(FT_Face face, char code, GLuint listBase, const GLuint* textures);
    // Renders the glyph loaded in the face's slot into texture upright, exactly its size, and
    // stores its metrics; false, nothing changed, when FreeType cannot hand out the glyph.
    bool MakeGlyphTexture(GLuint texture);

    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
    float m_fHeight = kHeight;
    // Metrics of the glyph the wide printer rendered last: bitmap width and rows, advance in
    // whole pixels, left bearing, and the bitmap's bottom row above the baseline.
    int m_nGlyphWidth = 0;
    int m_nGlyphRows = 0;
    int m_nGlyphAdvance = 0;
    int m_nGlyphLeft = 0;
    int m_nGlyphBottom = 0;
    std::unique_ptr<GLuint[]> m_pTextures;
    GLuint m_nListBase = 0;
    // The wide printer's texture names, character i of a text in name i; grown to the longest
    // text printed.
    std::vector<GLuint> m_vecWideTextures;
};
