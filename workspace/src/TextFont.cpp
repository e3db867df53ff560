/*
 * Draws text into an OpenGL window with glyphs rendered by FreeType, in two ways. Load compiles
 * one texture and one display list per ASCII code, and PrintText then only calls those lists, line
 * by line. PrintWideText handles UTF-8 text by rendering each character anew into a pool of
 * textures, with WidePen keeping the position and the wrapping. Both printers work in window
 * pixels under a WindowProjection and draw nothing until a font is loaded. Loading, printing and
 * releasing a loaded font all need the current OpenGL context, and Release can undo a load that
 * stopped halfway.
 */
#include "workspace/TextFont.h"

#include "base/Log.h"
#include "base/TextUtils.h"

#include FT_GLYPH_H
#include <GL/glu.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <fstream>

namespace {

// Points in 26.6 fixed point, at this resolution both ways.
constexpr FT_F26Dot6 kCharSize = static_cast<FT_F26Dot6>(TextFont::kHeight * 64.0f);
// A point is 1/72 inch, so at this resolution glyphs are scaled to 96/72 of their point size in
// pixels: 12 points would give 16 pixels.
constexpr FT_UInt kDotsPerInch = 96;
// The ASCII printer's line height is the font height divided by this.
constexpr float kLineSpacing = 0.63f;
// Pen moves of the wide printer on a line feed and on a wrap, besides the tallest glyph.
constexpr int kLineFeedGap = 16;
// Smaller than the line feed gap, so wrapped lines sit closer together: with a tallest glyph of 20
// a wrap moves 32 pixels and a line feed 36.
constexpr int kWrapGap = 12;

// These texts double as error results: a step returns one of them on failure and null on success,
// and Load logs it.
constexpr const char* kInitFailed = "FT_Init_FreeType failed";
constexpr const char* kNewFaceFailed = "FT_New_Face failed (there is probably a problem with your font file)";
constexpr const char* kLoadGlyphFailed = "FT_Load_Glyph failed";
constexpr const char* kGetGlyphFailed = "FT_Get_Glyph failed";

struct GlyphDeleter {
    // Glyphs taken with FT_Get_Glyph belong to the caller and not to the face, so each needs its
    // own FT_Done_Glyph.
    void operator()(FT_Glyph glyph) const { FT_Done_Glyph(glyph); }
};
using GlyphPtr = std::unique_ptr<FT_GlyphRec_, GlyphDeleter>;

// The glyph in slot as an 8-bit grey bitmap glyph; null when FreeType cannot hand it out.
GlyphPtr RenderSlot(FT_GlyphSlot slot)
{
    FT_Glyph glyph = nullptr;
    if (FT_Get_Glyph(slot, &glyph) != 0)
        return nullptr;
    GlyphPtr owned(glyph);
    // A second variable, because the conversion overwrites the pointer it is given. If it fails,
    // the outline glyph still exists and owned frees it.
    FT_Glyph bitmap = glyph;
    if (FT_Glyph_To_Bitmap(&bitmap, FT_RENDER_MODE_NORMAL, nullptr, 1) != 0)
        return nullptr;
    // The conversion destroyed the outline glyph and handed out the bitmap glyph in its place.
    (void)owned.release();
    return GlyphPtr(bitmap);
}

FT_BitmapGlyph AsBitmap(const GlyphPtr& glyph)
{
    // Valid only for glyphs from RenderSlot: a bitmap glyph record begins with the plain glyph
    // record, which makes the cast possible.
    return reinterpret_cast<FT_BitmapGlyph>(glyph.get());
}

// The grey value at column i of row j of the bitmap.
std::uint8_t Grey(const FT_Bitmap& bitmap, unsigned i, unsigned j)
{
    // Rows lie pitch bytes apart, which may be more than the width. With a pitch of 8, column 3 of
    // row 2 is byte 19.
    return bitmap.buffer[static_cast<std::size_t>(j) * static_cast<unsigned>(bitmap.pitch) + i];
}

// Texture uploads read tightly packed rows for their life, whatever the caller's pixel-store
// state: the rows of a 1-wide luminance-alpha glyph are two bytes long.
class TightUnpack {
public:
    TightUnpack()
    {
        glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    }
    ~TightUnpack() { glPopClientAttrib(); }
    TightUnpack(const TightUnpack&) = delete;
    TightUnpack& operator=(const TightUnpack&) = delete;
};

// For its life: an orthographic projection over the current viewport in window pixels and an
// identity modelview; both matrices and the matrix mode come back afterwards.
class WindowProjection {
public:
    WindowProjection()
    {
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        // Saves the matrix mode only. It is restored at the end of the constructor, while the two
        // pushed matrices stay until the destructor pops them.
        glPushAttrib(GL_TRANSFORM_BIT);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        gluOrtho2D(viewport[0], viewport[2], viewport[1], viewport[3]);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glPopAttrib();
    }
    ~WindowProjection()
    {
        glPushAttrib(GL_TRANSFORM_BIT);
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
        glPopAttrib();
    }
    WindowProjection(const WindowProjection&) = delete;
    WindowProjection& operator=(const WindowProjection&) = delete;
};

std::string FormatList(const char* format, std::va_list args)
{
    if (format == nullptr)
        return {};
    // One byte more than the text limit leaves room for the terminator.
    char text[TextFont::kMaxTextBytes + 1] = {};
    const int written = std::vsnprintf(text, sizeof(text), format, args);
    if (written < 0)
        return {};
    // vsnprintf returns the length the full text would have had, so the count is capped to what
    // the buffer holds. With a limit of 100, a text of 130 bytes returns 130 and 100 are kept.
    return std::string(text, std::min<std::size_t>(static_cast<std::size_t>(written), TextFont::kMaxTextBytes));
}

// The code points of UTF-8 text; a byte that starts no well-formed sequence is skipped.
std::u32string DecodeText(const char* text)
{
    std::u32string codes;
    while (*text != '\0') {
        std::uint32_t code = 0;
        const int length = DecodeUtf8Char(text, code);
        // Moving on by one byte guarantees progress, so a broken sequence costs only its own bytes
        // and the text after it is still drawn.
        if (length == 0) {
            ++text;
            continue;
        }
        codes.push_back(code);
        text += length;
    }
    return codes;
}

} // namespace

std::vector<TextFont::PlacedLine> TextFont::LayOutLines(float x, float y, std::string_view text)
{
    // About 1.59 times the font height.
    const float lineHeight = kHeight / kLineSpacing;
    std::vector<PlacedLine> lines;
    std::size_t start = 0;
    for (;;) {
        // Every line feed starts a new entry, so "a\n\nb" gives three lines with an empty one
        // between, and empty text gives one empty line. The lines are views into the caller's
        // text, which has to outlive them.
        const std::size_t end = text.find('\n', start);
        const float lineY = y - lineHeight * static_cast<float>(lines.size());
        lines.push_back({text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start),
                         x, lineY});
        if (end == std::string_view::npos)
            return lines;
        start = end + 1;
    }
}

TextFont::WidePen::WidePen(float x, float y)
    : nX0(static_cast<int>(x)), nX(nX0), nY(static_cast<int>(y)), nTallest(static_cast<int>(kHeight))
{
}

void TextFont::WidePen::LineFeed()
{
    // Uses the tallest glyph seen since the pen was made, not just in this line, and starts from
    // the font height. y grows here, while LayOutLines lets it shrink.
    nY += kLineFeedGap + nTallest;
    nX = nX0;
}

void TextFont::WidePen::Advance(int advance, int rows)
{
    // Updated before the wrap test, so a tall glyph that causes the wrap already counts in the
    // distance to the next line.
    nTallest = std::max(nTallest, rows);
    nX += advance;
    // Tested after the glyph has been placed: the glyph crossing the limit stays on its line and
    // the next one moves. Ending exactly on the limit does not wrap.
    if (nX > nX0 + kWrapWidth) {
        nY += kWrapGap + nTallest;
        nX = nX0;
    }
}

int TextFont::TextureSide(int n)
{
    // Starts at 1, so an empty glyph still gets a side that can be divided by. 5 gives 8, and 8
    // stays 8.
    int side = 1;
    while (side < n)
        side *= 2;
    return side;
}

std::string TextFont::FormatText(const char* format, ...)
{
    std::va_list args;
    va_start(args, format);
    std::string text = FormatList(format, args);
    va_end(args);
    return text;
}

TextFont::~TextFont()
{
    Release();
}

bool TextFont::Load(const char* path)
{
    // Comes before the path is looked at, so loading again leaks nothing, and a failed load leaves
    // no font rather than the old one.
    Release();
    if (path == nullptr || !std::ifstream(path, std::ios::binary).is_open())
        return false;
    m_fHeight = kHeight;
    const char* error = nullptr;
    if (FT_Init_FreeType(&m_library) != 0) {
        // Cleared so that Release does not try to close a library that was never opened; the face
        // is treated alike below.
        m_library = nullptr;
        error = kInitFailed;
    } else if (FT_New_Face(m_library, path, 0, &m_face) != 0) {
        m_face = nullptr;
        error = kNewFaceFailed;
    } else {
        FT_Select_Charmap(m_face, FT_ENCODING_UNICODE);
        FT_Set_Char_Size(m_face, kCharSize, kCharSize, kDotsPerInch, kDotsPerInch);
        // One contiguous block, so the list of a code is simply the base plus that code.
        m_nListBase = glGenLists(kListCount);
        m_pTextures = std::make_unique<GLuint[]>(kTextureTableSize);
        glGenTextures(kListCount, m_pTextures.get());
        // Stops at the first glyph that fails. The lists and textures made so far are then given
        // back by the Release below.
        for (int code = 0; code < kListCount && error == nullptr; ++code)
            error = MakeGlyphList(m_face, static_cast<char>(code), m_nListBase, m_pTextures.get());
    }
    if (error == nullptr)
        return true;
    WriteLog(L"TextFont::Load ", FromUtf8(error));
    Release();
    return false;
}

void TextFont::Release()
{
    // Each handle is tested and cleared, so calling this twice, or after a partial load, is
    // harmless. The order matters for the last two: closing the library also destroys its faces,
    // so the face has to go first.
    if (m_pTextures != nullptr)
        glDeleteTextures(kListCount, m_pTextures.get());
    m_pTextures.reset();
    if (m_nListBase != 0)
        glDeleteLists(m_nListBase, kListCount);
    m_nListBase = 0;
    if (!m_vecWideTextures.empty())
        glDeleteTextures(static_cast<GLsizei>(m_vecWideTextures.size()), m_vecWideTextures.data());
    m_vecWideTextures.clear();
    if (m_face != nullptr)
        FT_Done_Face(m_face);
    m_face = nullptr;
    if (m_library != nullptr)
        FT_Done_FreeType(m_library);
    m_library = nullptr;
}

void TextFont::PrintText(TextFont& font, float x, float y, const char* format, ...)
{
    if (!font.IsLoaded() || format == nullptr)
        return;
    std::va_list args;
    va_start(args, format);
    const std::string text = FormatList(format, args);
    va_end(args);

    const WindowProjection projection;
    // Everything switched below is saved here, so the caller's lighting, depth test, blending and
    // list base return with glPopAttrib, before the projection object puts the matrices back.
    glPushAttrib(GL_LIST_BIT | GL_CURRENT_BIT | GL_ENABLE_BIT | GL_TRANSFORM_BIT);
    glMatrixMode(GL_MODELVIEW);
    glDisable(GL_LIGHTING);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glListBase(font.m_nListBase);
    GLfloat modelview[16] = {};
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    for (const PlacedLine& line : LayOutLines(x, y, text)) {
        // Only the ASCII codes have lists; a list name past them may belong to someone else.
        std::string codes(line.text);
        std::erase_if(codes, [](char c) { return static_cast<unsigned char>(c) >= kListCount; });
        // Each glyph list moves the matrix on by its advance. Working on a pushed copy lets the
        // next line start from its own position, not from the end of this one.
        glPushMatrix();
        glLoadIdentity();
        glTranslatef(line.fX, line.fY, 0.0f);
        glMultMatrixf(modelview);
        // Each byte is added to the list base, so 'A', code 65, calls the list at base plus 65.
        glCallLists(static_cast<GLsizei>(codes.size()), GL_UNSIGNED_BYTE, codes.data());
        glPopMatrix();
    }
    glPopAttrib();
}

void TextFont::PrintWideText(TextFont& font, float x, float y, const char* text)
{
    if (!font.IsLoaded() || text == nullptr)
        return;
    const std::u32string codes = DecodeText(text);
    // The pool holds one texture per code point and only grows. With 3 textures and a text of 5,
    // two more are made; a shorter text reuses the first ones.
    if (font.m_vecWideTextures.size() < codes.size()) {
        const std::size_t have = font.m_vecWideTextures.size();
        font.m_vecWideTextures.resize(codes.size());
        glGenTextures(static_cast<GLsizei>(codes.size() - have), font.m_vecWideTextures.data() + have);
    }

    const WindowProjection projection;
    WidePen pen(x, y);
    glEnable(GL_TEXTURE_2D);
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (codes[i] == U'\n') {
            pen.LineFeed();
            continue;
        }
        const GLuint texture = font.m_vecWideTextures[i];
        // The load must come first, since MakeGlyphTexture reads the face's glyph slot. It leaves
        // size, offsets and advance in the font's members, which the lines below use at once.
        if (FT_Load_Char(font.m_face, codes[i], FT_LOAD_FORCE_AUTOHINT) == 0 && font.MakeGlyphTexture(texture)) {
            // The pen stands on the baseline, and the offsets place the bitmap around it. With the
            // pen at x 100, a left offset of 2 and a width of 9, the quad runs from 102 to 111.
            const auto left = static_cast<GLfloat>(pen.nX + font.m_nGlyphLeft);
            const auto bottom = static_cast<GLfloat>(pen.nY + font.m_nGlyphBottom);
            const auto right = left + static_cast<GLfloat>(font.m_nGlyphWidth);
            const auto top = bottom + static_cast<GLfloat>(font.m_nGlyphRows);
            glBindTexture(GL_TEXTURE_2D, texture);
            glEnable(GL_BLEND);
            glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            glBegin(GL_QUADS);
            glTexCoord2f(0.0f, 0.0f);
            glVertex3f(left, bottom, 1.0f);
            glTexCoord2f(1.0f, 0.0f);
            glVertex3f(right, bottom, 1.0f);
            glTexCoord2f(1.0f, 1.0f);
            glVertex3f(right, top, 1.0f);
            glTexCoord2f(0.0f, 1.0f);
            glVertex3f(left, top, 1.0f);
            glEnd();
            glDisable(GL_BLEND);
        }
        pen.Advance(font.m_nGlyphAdvance, font.m_nGlyphRows);
    }
    glDisable(GL_TEXTURE_2D);
}

const char* TextFont::MakeGlyphList(FT_Face face, char code, GLuint listBase, const GLuint* textures)
{
    // Made unsigned first, so the code cannot become a negative index into the textures or the
    // lists.
    const auto c = static_cast<unsigned char>(code);
    if (FT_Load_Glyph(face, FT_Get_Char_Index(face, c), FT_LOAD_DEFAULT) != 0)
        return kLoadGlyphFailed;
    const GlyphPtr glyph = RenderSlot(face->glyph);
    if (glyph == nullptr)
        return kGetGlyphFailed;
    const FT_BitmapGlyph bitmapGlyph = AsBitmap(glyph);
    const FT_Bitmap& bitmap = bitmapGlyph->bitmap;
    const int width = static_cast<int>(bitmap.width);
    const int rows = static_cast<int>(bitmap.rows);
    // The texture sides are powers of two, so the glyph usually fills only a corner of the
    // texture. A glyph of 9 by 13 gets 16 by 16.
    const int side = TextureSide(width);
    const int sideRows = TextureSide(rows);

    // Starts as zeros, which makes the padding around the glyph fully transparent.
    std::vector<GLubyte> pixels(static_cast<std::size_t>(side) * static_cast<std::size_t>(sideRows) * 2);
    for (int j = 0; j < rows; ++j) {
        for (int i = 0; i < width; ++i) {
            // Two bytes per pixel, brightness and opacity, both set to the grey value. With a side
            // of 16, column 3 of row 2 starts at byte 70.
            const std::size_t at = 2 * (static_cast<std::size_t>(i) + static_cast<std::size_t>(j) * side);
            pixels[at] = pixels[at + 1] = Grey(bitmap, static_cast<unsigned>(i), static_cast<unsigned>(j));
        }
    }
    glBindTexture(GL_TEXTURE_2D, textures[c]);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    {
        const TightUnpack unpack;
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, side, sideRows, 0, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE,
                     pixels.data());
    }

    const auto w = static_cast<GLfloat>(width);
    const auto h = static_cast<GLfloat>(rows);
    // The part of the texture the glyph covers: 9 of 16 columns gives 0.5625 and 13 of 16 rows
    // gives 0.8125. Beyond it lies only padding.
    const GLfloat s = w / static_cast<GLfloat>(side);
    const GLfloat t = h / static_cast<GLfloat>(sideRows);
    // The upload was done before the list opens, so the list merely binds the finished texture.
    glNewList(listBase + c, GL_COMPILE);
    glBindTexture(GL_TEXTURE_2D, textures[c]);
    glPushMatrix();
    glTranslatef(static_cast<GLfloat>(bitmapGlyph->left), 0.0f, 0.0f);
    // Lowers the quad by what hangs below the baseline: a top of 8 with 11 rows moves it to -3.
    glTranslatef(0.0f, static_cast<GLfloat>(bitmapGlyph->top - rows), 0.0f);
    glBegin(GL_QUADS);
    // The bitmap's first row is the glyph's top, so texture row 0 is paired with the upper edge
    // and the pixels need no flipping.
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(0.0f, h);
    glTexCoord2f(0.0f, t);
    glVertex2f(0.0f, 0.0f);
    glTexCoord2f(s, t);
    glVertex2f(w, 0.0f);
    glTexCoord2f(s, 0.0f);
    glVertex2f(w, h);
    glEnd();
    glPopMatrix();
    // Placed after glPopMatrix so that it outlasts the list and moves the next glyph along. The
    // advance is in 1/64 pixel, so 704 means 11 pixels.
    glTranslatef(static_cast<GLfloat>(face->glyph->advance.x >> 6), 0.0f, 0.0f);
    glEndList();
    return nullptr;
}

bool TextFont::MakeGlyphTexture(GLuint texture)
{
    const GlyphPtr glyph = RenderSlot(m_face->glyph);
    if (glyph == nullptr)
        return false;
    const FT_BitmapGlyph bitmapGlyph = AsBitmap(glyph);
    const FT_Bitmap& bitmap = bitmapGlyph->bitmap;
    m_nGlyphWidth = static_cast<int>(bitmap.width);
    m_nGlyphRows = static_cast<int>(bitmap.rows);
    m_nGlyphAdvance = static_cast<int>(m_face->glyph->advance.x / 64);
    m_nGlyphLeft = bitmapGlyph->left;
    // Distance from the baseline to the bitmap's lower edge, negative for a glyph with a
    // descender.
    m_nGlyphBottom = bitmapGlyph->top - m_nGlyphRows;

    // The bitmap's first row is the glyph's top: it goes last, so the glyph stands upright in
    // window coordinates.
    std::vector<GLubyte> pixels(static_cast<std::size_t>(m_nGlyphWidth) * static_cast<std::size_t>(m_nGlyphRows) * 4,
                                255);
    for (int j = 0; j < m_nGlyphRows; ++j) {
        // Counts the target rows from the end: with 13 rows, source row 0 goes to row 12 and
        // source row 12 to row 0.
        const std::size_t row = static_cast<std::size_t>(m_nGlyphRows - 1 - j) * m_nGlyphWidth;
        // Only the fourth byte of each pixel is written. The colour stays white and the grey value
        // becomes the opacity.
        for (int i = 0; i < m_nGlyphWidth; ++i)
            pixels[4 * (row + i) + 3] = Grey(bitmap, static_cast<unsigned>(i), static_cast<unsigned>(j));
    }
    glBindTexture(GL_TEXTURE_2D, texture);
    {
        const TightUnpack unpack;
        // The texture has exactly the glyph's size, so the quad can use coordinates 0 to 1, but
        // OpenGL has to accept sides that are no powers of two.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, m_nGlyphWidth, m_nGlyphRows, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     pixels.data());
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    // Only level 0 is uploaded, and the default minifying filter expects mipmaps; without this
    // setting the texture would be incomplete and would not be applied.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return true;
}
