#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/constants.h"
#include "base/geometry.h"
#include "core/reference/scene_presentations.h"
#include "core/package/loaded_scene.h"
#include "core/simulations/v2_image_cache.h"
#include "platform/graphics/bitmap_context.h"
#include "platform/graphics/image.h"

namespace zorvik {

class V2RainGlass;
class V2Swimmer;
class SceneMesh;
class SignatureEmitter;
namespace V2Particles {
struct MarkMetrics;
}

// A glow gradient as made once from its packed colours and locations (cached by key).
struct SceneGradient {
    std::vector<GradientStop> stops;
};

// One eye of a blink: its region node and the canvas rect its closed patch is clipped to.
struct EyeClip {
    SceneNode eye;
    Rect clip;
};

// A sprite posed for a host that shows it in a layer of its own.
struct SpritePresentation {
    ImageRef image;               // the sheet cell
    Size size;                    // w × hs in points, before the transform
    Point anchor;                 // the pivot in unit coordinates of the sprite, (0, 0) its top left
    Point position;               // where the pivot lies on the canvas, in points
    AffineTransform transform;    // swing and tilt, after the flip and breath scale, about the pivot

    // The canvas bounding box of the transformed sprite rect.
    Rect frame() const;
};

// What the scene's light does to the artwork at a time: multiply by one colour, then add another
// (red, green, blue, each 0…1).
struct LightTint {
    std::array<double, 3> multiply{1, 1, 1};
    std::array<double, 3> add{0, 0, 0};
};

// The unwarped background, rendered once per viewport size and device scale.
struct FlatBackground {
    Size size;
    double scale = 1;
    ImageRef image;
};

// The reference renderer: draws one whole scene at a scene time into a bitmap or a caller's context.
//
// Canvas conventions every drawer shares: user space in points, origin at the top left, y down
// (render() flips its bitmap; a caller of draw() sets its context up the same way); images go
// through drawImage() so they stand upright; normalised positions and regions refer to the
// artwork rect; lengths ending in "Dp" are multiplied by `density`. Drawers read their module
// from the scene node on every call and keep no parsed state; a platform failure inside a pass
// goes to `renderingError` and the remaining passes still run. One thread at a time.
class SceneRenderer {
public:
    explicit SceneRenderer(std::shared_ptr<const LoadedScene> scene);
    ~SceneRenderer();
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    std::shared_ptr<const LoadedScene> scene;
    double tau = zorvik::tau;
    std::map<std::string, ImageRef> crops;  // derived images by key ("sheet:index", "leaf:…", …)
    std::map<std::string, std::shared_ptr<const SceneGradient>> gradients;
    std::map<std::string, ImageRef> glowTextures;
    std::int64_t glowTextureBytes = 0;
    bool cacheGlowTextures = true;
    std::map<std::string, std::vector<double>> randomSampleCache;  // by "seed:count"
    std::shared_ptr<const std::vector<V2RainGlass>> rainModels;   // absent until first use
    // Drop, film and trail images per "model:density:scale" (decimal doubles).
    std::map<std::string, V2ImageCache> rainImages;
    std::shared_ptr<const std::vector<std::shared_ptr<const V2Swimmer>>> swimmerModels;  // absent until first use
    std::map<int, std::pair<std::vector<ImageRef>, ImageRef>> swimmerImages;  // frames, optional fin
    std::shared_ptr<SceneMesh> mesh;
    std::exception_ptr renderingError;
    double density = 1;           // view points per dp, set by every draw
    bool phoneReference = false;  // version-1 placement by the phone reference
    bool fitArtwork = false;      // version-1 placement by aspect fit instead of fill
    std::shared_ptr<SignatureEmitter> signatureEmitter;
    std::optional<FlatBackground> flatBackground;
    // Images of another colour space converted to sRGB for drawing, by the source image's id.
    std::map<std::uint64_t, ImageRef> convertedImages;

    // ---- Placement ----
    // The artwork's rect in view points (origin top left) for a viewport of width × height.
    Rect artworkRect(double width, double height) const;
    // View points per dp for the artwork rect of artworkRect (the height is not used).
    double pointsPerDp(double width, double height, const Rect& artwork) const;

    // The scene's members that name modules this engine does not know, sorted.
    std::vector<std::string> unsupportedModules() const;
    static const std::set<std::string>& supportedModules();

    // ---- Compositor ----
    // Which passes the six-switch draw runs; everything else always runs.
    struct PassSwitches {
        bool artwork = true;
        bool light = true;
        bool sprites = true;
        bool blinks = true;
        bool zoneContent = true;  // FIREFLY atmosphere entries and the water patch
        bool waterSurface = true;
    };

    // A finished frame: an sRGB, premultiplied RGBA bitmap of Int(width) × Int(height) pixels.
    // Throws the error a pass recorded, or MotionError::exportFailed when the size is not
    // finite or outside 1…32767 pixels, or the bitmap cannot be made.
    ImageRef render(double width, double height, double time);
    void draw(BitmapContext& context, double width, double height, double time);
    void draw(BitmapContext& context, double width, double height, double time, const PassSwitches& switches);
    // Every pass but the artwork, for a caller that draws the background itself.
    void drawMotion(BitmapContext& context, double width, double height, double time);
    // Places the artwork, sets `density` and draws the master through its warps.
    void drawArtwork(BitmapContext& context, double width, double height, double time);
    double loopSeconds() const;
    // One cell of the sprite sheet named by node's "res", cropped and cached under "res:index".
    ImageRef croppedCell(const SceneNode& node, std::int64_t index);

    // ---- Primitives ----
    // `count` values in [0, 1) from a 32-bit LCG seeded by the seed's low 32 bits; cached.
    const std::vector<double>& randomSamples(std::int64_t seed, std::int64_t count);
    // A packed colour (0xAARRGGBB); with an alpha, bits 24–31 are ignored.
    static Color sceneColor(double packed, std::optional<double> alpha = std::nullopt);
    // The colour's low 24 bits with an alpha byte on top, as drawGlow's packed colours are.
    static double withAlphaByte(double color, std::int64_t alphaByte);
    static void ellipse(BitmapContext& context, double x, double y, double radiusX, double radiusY, double color,
                        std::optional<double> alpha = std::nullopt);
    static void line(BitmapContext& context, double x1, double y1, double x2, double y2, double width, double color,
                     std::optional<double> alpha = std::nullopt);
    void drawGlow(BitmapContext& context, const std::vector<double>& colors, const std::vector<double>& locations,
                  double x, double y, double radiusX, double radiusY, double alpha, double angle);
    // The image upright in the flipped canvas, when the rect meets the clip.
    void drawImage(BitmapContext& context, const Image& image, const Rect& rect);
    // The same for an image already in sRGB, which needs none of the renderer's caches.
    static void drawUprightImage(BitmapContext& context, const Image& image, const Rect& rect);
    static Rect region(const SceneNode& node, const Rect& rect);
    static double regionMask(const SceneNode& node, double u, double v);
    // Whether two rects overlap (touching edges do not); drawers test the clip's box with it.
    static bool meets(const Rect& a, const Rect& b);
    static double fract(double x);
    static double smoothstep(double x);

    // ---- Signature emitter textures ----
    // The particle texture of that name in the colour's low 24 bits (cached under
    // "texture:<name>:<colour>:<defocused>"); none for an unknown name or a drawing failure.
    ImageRef texture(const std::string& name, bool defocused, double color);
    // The bitmap sizes a w × h texture is resampled through to defocus it, the last its own.
    static std::array<std::pair<int, int>, 3> defocusPasses(int width, int height);

    // ---- Warps ----
    using VertexFunction = std::function<Point(double u, double v)>;
    static double regionWeight(const SceneNode& region, double x, double y);
    // The displacement in points that the scene's "warps" give the artwork point (u, v).
    Point warpOffset(Point at, double time, double scale) const;
    Point warpedArtworkPoint(double u, double v, double time, const Rect& artwork) const;
    void drawWarpedArtwork(const ImageRef& image, BitmapContext& context, const Rect& artwork, double width,
                           double height, double time);
    // The image through a columns × rows grid whose vertices `vertex` places in points.
    void drawThroughMesh(const ImageRef& image, BitmapContext& context, int columns, int rows,
                         const VertexFunction& vertex, double width, double height);

    // ---- Module drawers (each reads its module from the scene node) ----
    void drawWaterSurface(BitmapContext& context, bool includePatch, const Rect& artwork, double time);
    // The blurred, feathered copy of the master under the water region for an artwork rect of
    // this size, cached in `crops` under "water:<width>:<height>"; none without water or master.
    ImageRef waterSurfacePatch(const Rect& artwork);
    LightTint lightTint(double time) const;
    // The seconds after which the water surface's sway and rise repeat; 0 when it cannot repeat.
    double waterSurfacePeriod(const SceneNode& water) const;
    void drawSwimmers(BitmapContext& context, bool midground, const Rect& artwork, double time);
    void drawSkyLayer(BitmapContext& context, const Rect& artwork, double time);
    // Blinks reveal a closed-eye patch behind a soft lid edge moving down to closure c.
    void drawBlinks(BitmapContext& context, const Rect& artwork, double time);
    // How far a blink entry's eyes are closed at the time, 0…1.
    double blinkClosure(const SceneNode& blink, double time) const;
    // The left then the right eye's clip, each with P's top and height; empty without both eyes.
    std::vector<EyeClip> eyeClips(const SceneNode& blink, const Rect& artwork) const;
    // The lid band's top and bottom y for an eye rect, the patch rect and a closure 0…1: a band
    // 0.7 eye heights tall whose centre moves from 0.175 eye heights above the eye down to its
    // end (the patch's bottom for version-1 desktop data, else one eye height lower), plus half
    // a band.
    std::pair<double, double> lidBand(const Rect& eye, const Rect& patch, double progress) const;
    // Patches whose chest rises with the breath, drawn through a 32 × 16 grid.
    void drawBreathingLayers(BitmapContext& context, const Rect& artwork, double width, double height, double time);
    // Where the breathing entry puts the patch's grid point (u, v) at the time, in points.
    Point breathingPoint(const SceneNode& entry, double u, double v, const Rect& region, const Rect& chest,
                         double time, const Rect& artwork) const;
    // File flipbooks of the pass (`front`: "layer" "front"), and in the back pass the sheet ones.
    void drawFlipbooks(BitmapContext& context, bool front, const Rect& artwork, double time);
    // A force-decoded copy of the asset image, cached in `crops` under "frame:<key>".
    ImageRef frameImage(const std::string& key);
    void drawAtmosphere(BitmapContext& context, bool behindSprites, bool fireflies, const Rect& artwork, double time);
    // The drifters whose "layer" is "sky" when `sky` is set, all others when it is not.
    void drawDrifters(BitmapContext& context, bool sky, const Rect& artwork, double time);
    void drawFoam(BitmapContext& context, const Rect& artwork, double time);
    // Where foam stroke `index` of an entry lies at the time, as drawFoam draws it: the arch's
    // centre in points, its length, its strength before the depth fade, and its depth 0…1.
    struct FoamStroke {
        Point centre;
        double length = 0;
        double strength = 0;
        double depth = 0;
    };
    FoamStroke foamStroke(const SceneNode& entry, std::int64_t index, const Rect& artwork, double time,
                          double pointsPerDp) const;
    void drawWaterRings(BitmapContext& context, const Rect& artwork, double time);
    void drawSignature(BitmapContext& context, double width, double height, double time);
    void drawRainGlass(BitmapContext& context, const Rect& artwork, double time);
    // Sprite-sheet cells posed at warped anchors, with optional faded water reflections.
    void drawSprites(BitmapContext& context, const Rect& artwork, double time);
    // The poses drawSprites draws (without reflections), in entry and placement order; leaves
    // `density` as it is.
    std::vector<SpritePresentation> spritePresentations(double width, double height, double time);
    // A warm glow, then the flame leaning and stretching through a 6 × 10 grid.
    void drawCandleFlames(BitmapContext& context, const Rect& artwork, double width, double height, double time);
    // Where the flame puts its grid point (u, v): the tip moves by lean and stretch, the wick stays.
    static Point flamePoint(const SceneNode& entry, double u, double v, const Rect& region, const Rect& artwork,
                            double lean, double stretch);
    void drawSteamAndStars(BitmapContext& context, const Rect& artwork, double time);
    void drawRainStreaks(BitmapContext& context, const Rect& artwork, double time);
    void drawFlocks(BitmapContext& context, const Rect& artwork, double time);
    void drawRays(BitmapContext& context, const Rect& artwork, double width, double height, double time);
    // One "LEAF" atmosphere entry in its region rect, through the leaf model.
    void drawLeaves(BitmapContext& context, const SceneNode& entry, const Rect& artwork, const Rect& region,
                    double time);
    // The cached mark of version-2 "SNOW" or "EMBER" particle `index` at a pixel scale; none when
    // the index has no samples or the mark cannot be made.
    ImageRef particleMark(const SceneNode& entry, int index, const std::vector<double>& samples, const Rect& region,
                          double scale);
    void drawTwinkle(BitmapContext& context, const SceneNode& entry, const Rect& artwork, double time);
    void drawShootingStar(BitmapContext& context, const SceneNode& entry, const Rect& artwork, double time);
    // One bird silhouette centred at the origin: wings squeezed to `wing`, filled in `color`,
    // outlined in `secondaryColor` (both with their own alpha bytes).
    static void drawBird(BitmapContext& context, double size, double wing, double color, double secondaryColor);
    void drawForeground(BitmapContext& context, double width, double height);
    void drawLight(BitmapContext& context, const Rect& artwork, double time);
    // The rain-glass and swimmer models of a version-2 scene, built on first use and kept.
    const std::vector<V2RainGlass>& builtRainModels();
    const std::vector<std::shared_ptr<const V2Swimmer>>& builtSwimmerModels();

    // ---- Presentations ----
    // Two per blink entry that has its patch image, left eye first, in entry order
    // (scene_figures.cpp, beside the blink pass they stand in for).
    std::vector<BlinkPresentation> blinkPresentations(double width, double height, double time);
    // The water surface's moving patch (when the scene has one), then every firefly of the
    // "FIREFLY" atmosphere entries as a glow and a core sprite. Sets `density`. The sprites are
    // drawn at the backing scale and kept in `crops` under
    // "firefly:<entry>:<firefly>:<core>:<pixel side>" (scene_presentations.cpp).
    std::vector<EffectPresentation> effectPresentations(double width, double height, double time, double scale);

    // ---- Dirty regions (scene_dirty_regions.cpp) ----
    // The view rects that change at the time, worked out from the manifest, the seeded samples
    // and the models without drawing anything. Each is grown by 2 points, made integral and
    // clipped to the view; empty ones are dropped; none are merged. Blinks, sprites and the
    // zone content (fireflies, the water patch) are listed only when asked for.
    std::vector<Rect> dirtyRegions(double width, double height, double time, bool includeSprites,
                                   bool includeBlinks, bool includeEffects);
    // The union of everything that changes at the time; none when nothing does.
    std::optional<Rect> dirtyRect(double width, double height, double time);

private:
    struct PosedSprite {
        SpritePresentation presentation;
        double breath = 1;  // the vertical scale F
        std::size_t cell = 0;
    };
    // Calls `use` for every placement that has an image and finite numbers, in order.
    void forEachPosedSprite(const Rect& artwork, double time, double pointsPerDp,
                            const std::function<void(const SceneNode& sheet, const SceneNode& placement,
                                                     const PosedSprite&)>& use);
    void drawSheetFlipbook(BitmapContext& context, const SceneNode& flipbook, const Rect& artwork, double time,
                           double alpha);
    Size masterSize() const;
    ImageRef backgroundImage() const;
    void drawFlatBackground(const ImageRef& image, BitmapContext& context, const Rect& artwork, double width,
                            double height);
    // The atmosphere's two ways of drawing particles (scene_air_atmosphere.cpp).
    void drawVectorParticles(BitmapContext& context, const SceneNode& entry, int count,
                             const std::vector<double>& samples, const Rect& region, double time);
    void drawMarkedParticles(BitmapContext& context, const SceneNode& entry, std::size_t index, int count,
                             const std::vector<double>& samples, const Rect& region, double time);
    // What a marked entry needs on every frame (its poses' constants, its mark scale and its
    // marks, which `crops` holds too), by "entry index:density:region:pixel scale".
    struct MarkedEntry;
    std::map<std::string, std::shared_ptr<MarkedEntry>> markedEntries;
    ImageRef cachedMark(const SceneNode& entry, const std::string& prefix, const V2Particles::MarkMetrics& metrics,
                        double scale);
};

}  // namespace zorvik
