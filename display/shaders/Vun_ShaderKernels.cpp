// The built-in effect kernels: one compiled chunk per effect, each returning
// its kernel definition, and per category the openers the shader factory
// registers into its module tables.
#include "Vun_ShaderKernels.h"

#include "Vun_LuaChunk.h"

extern "C" {
#include "lua.h"
}

// Turns a category number into a list of Lua functions, one per built-in effect, each paired with
// the effect's short name. The declarations come first, then one constant table per category that
// takes the addresses of those functions, then the two lookups. Openers picks a table by category,
// and Count walks the table that Openers returns, so the two cannot disagree about what a category
// holds. The tables are never written to, so there is no order of calls to keep. Nothing here runs
// a chunk; the caller gets function pointers and decides when to call them.
VUN_LUA_DECLARE_CHUNK(kernel_filter_bloom_gl);
// The macro argument reappears in the tables below as the tail of a function name, after
// Vun_LuaOpenChunk_. It is spelled kernel, category, effect, gl. A function has to be declared
// before its address can be taken, so a new effect needs a line here as well as a row in its
// category's table, and a spelling that differs between the two stops the build.
VUN_LUA_DECLARE_CHUNK(kernel_filter_blurGaussianLinear_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_blurGaussian_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_blurHorizontal_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_blurLinearHorizontal_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_blurLinearVertical_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_blurVertical_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_blur_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_brightness_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_bulge_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_chromaKey_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_colorChannelOffset_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_colorMatrix_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_colorPolynomial_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_color_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_contrast_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_crosshatch_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_crystallize_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_desaturate_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_dissolve_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_duotone_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_emboss_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_exposure_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_frostedGlass_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_grayscale_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_hue_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_invert_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_iris_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_levels_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_linearWipe_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_median_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_monotone_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_opTile_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_pixelate_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_polkaDots_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_posterize_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_radialWipe_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_saturate_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_scatter_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_sepia_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_sharpenLuminance_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_sobel_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_step_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_straighten_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_swirl_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_vignetteMask_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_vignette_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_water_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_wobble_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_woodCut_gl);
VUN_LUA_DECLARE_CHUNK(kernel_filter_zoomBlur_gl);
// The category is part of the function name because effect names repeat across categories: color
// and hue exist both as filters and as composites. Without the prefix the two kernels would claim
// the same symbol.
VUN_LUA_DECLARE_CHUNK(kernel_composite_add_gl);
VUN_LUA_DECLARE_CHUNK(kernel_composite_average_gl);
VUN_LUA_DECLARE_CHUNK(kernel_composite_colorBurn_gl);
VUN_LUA_DECLARE_CHUNK(kernel_composite_colorDodge_gl);
VUN_LUA_DECLARE_CHUNK(kernel_composite_color_gl);
VUN_LUA_DECLARE_CHUNK(kernel_composite_darken_gl);
VUN_LUA_DECLARE_CHUNK(kernel_composite_difference_gl);
VUN_LUA_DECLARE_CHUNK(kernel_composite_exclusion_gl);
VUN_LUA_DECLARE_CHUNK(kernel_composite_glow_gl);
VUN_LUA_DECLARE_CHUNK(kernel_composite_hardLight_gl);
VUN_LUA_DECLARE_CHUNK(kernel_composite_hardMix_gl);
VUN_LUA_DECLARE_CHUNK(kernel_composite_hue_gl);
VUN_LUA_DECLARE_CHUNK(kernel_composite_lighten_gl);
VUN_LUA_DECLARE_CHUNK(kernel_composite_linearLight_gl);
VUN_LUA_DECLARE_CHUNK(kernel_composite_luminosity_gl);
VUN_LUA_DECLARE_CHUNK(kernel_composite_multiply_gl);
VUN_LUA_DECLARE_CHUNK(kernel_composite_negation_gl);
VUN_LUA_DECLARE_CHUNK(kernel_composite_normalMapWith1DirLight_gl);
VUN_LUA_DECLARE_CHUNK(kernel_composite_normalMapWith1PointLight_gl);
VUN_LUA_DECLARE_CHUNK(kernel_composite_overlay_gl);
VUN_LUA_DECLARE_CHUNK(kernel_composite_phoenix_gl);
VUN_LUA_DECLARE_CHUNK(kernel_composite_pinLight_gl);
VUN_LUA_DECLARE_CHUNK(kernel_composite_reflect_gl);
VUN_LUA_DECLARE_CHUNK(kernel_composite_saturation_gl);
VUN_LUA_DECLARE_CHUNK(kernel_composite_screen_gl);
VUN_LUA_DECLARE_CHUNK(kernel_composite_softLight_gl);
VUN_LUA_DECLARE_CHUNK(kernel_composite_subtract_gl);
VUN_LUA_DECLARE_CHUNK(kernel_composite_vividLight_gl);
VUN_LUA_DECLARE_CHUNK(kernel_composite_yuv420f_gl);
// The generator group is the shortest, with nine chunks against 51 filters and 29 composites.
VUN_LUA_DECLARE_CHUNK(kernel_generator_checkerboard_gl);
VUN_LUA_DECLARE_CHUNK(kernel_generator_lenticularHalo_gl);
VUN_LUA_DECLARE_CHUNK(kernel_generator_linearGradient_gl);
VUN_LUA_DECLARE_CHUNK(kernel_generator_marchingAnts_gl);
VUN_LUA_DECLARE_CHUNK(kernel_generator_perlinNoise_gl);
VUN_LUA_DECLARE_CHUNK(kernel_generator_radialGradient_gl);
VUN_LUA_DECLARE_CHUNK(kernel_generator_random_gl);
VUN_LUA_DECLARE_CHUNK(kernel_generator_stripes_gl);
VUN_LUA_DECLARE_CHUNK(kernel_generator_sunbeams_gl);

namespace Vun {

namespace {

// The key is the bare effect name without its category, so "filter.bloom" is found here as
// "bloom". Names are case-sensitive, as in "opTile" and "woodCut". The row "color" is the effect
// the shader factory uses as its default colour shader, so removing or renaming it affects more
// than scripts that ask for it. New rows go above the closing null row, since a walk stops there
// and would never see a row placed after it.
const luaL_Reg kFilterOpeners[] = {
    {"bloom", &Vun_LuaOpenChunk_kernel_filter_bloom_gl},
    {"blurGaussianLinear", &Vun_LuaOpenChunk_kernel_filter_blurGaussianLinear_gl},
    {"blurGaussian", &Vun_LuaOpenChunk_kernel_filter_blurGaussian_gl},
    {"blurHorizontal", &Vun_LuaOpenChunk_kernel_filter_blurHorizontal_gl},
    {"blurLinearHorizontal", &Vun_LuaOpenChunk_kernel_filter_blurLinearHorizontal_gl},
    {"blurLinearVertical", &Vun_LuaOpenChunk_kernel_filter_blurLinearVertical_gl},
    {"blurVertical", &Vun_LuaOpenChunk_kernel_filter_blurVertical_gl},
    {"blur", &Vun_LuaOpenChunk_kernel_filter_blur_gl},
    {"brightness", &Vun_LuaOpenChunk_kernel_filter_brightness_gl},
    {"bulge", &Vun_LuaOpenChunk_kernel_filter_bulge_gl},
    {"chromaKey", &Vun_LuaOpenChunk_kernel_filter_chromaKey_gl},
    {"colorChannelOffset", &Vun_LuaOpenChunk_kernel_filter_colorChannelOffset_gl},
    {"colorMatrix", &Vun_LuaOpenChunk_kernel_filter_colorMatrix_gl},
    {"colorPolynomial", &Vun_LuaOpenChunk_kernel_filter_colorPolynomial_gl},
    {"color", &Vun_LuaOpenChunk_kernel_filter_color_gl},
    {"contrast", &Vun_LuaOpenChunk_kernel_filter_contrast_gl},
    {"crosshatch", &Vun_LuaOpenChunk_kernel_filter_crosshatch_gl},
    {"crystallize", &Vun_LuaOpenChunk_kernel_filter_crystallize_gl},
    {"desaturate", &Vun_LuaOpenChunk_kernel_filter_desaturate_gl},
    {"dissolve", &Vun_LuaOpenChunk_kernel_filter_dissolve_gl},
    {"duotone", &Vun_LuaOpenChunk_kernel_filter_duotone_gl},
    {"emboss", &Vun_LuaOpenChunk_kernel_filter_emboss_gl},
    {"exposure", &Vun_LuaOpenChunk_kernel_filter_exposure_gl},
    {"frostedGlass", &Vun_LuaOpenChunk_kernel_filter_frostedGlass_gl},
    {"grayscale", &Vun_LuaOpenChunk_kernel_filter_grayscale_gl},
    {"hue", &Vun_LuaOpenChunk_kernel_filter_hue_gl},
    {"invert", &Vun_LuaOpenChunk_kernel_filter_invert_gl},
    {"iris", &Vun_LuaOpenChunk_kernel_filter_iris_gl},
    {"levels", &Vun_LuaOpenChunk_kernel_filter_levels_gl},
    {"linearWipe", &Vun_LuaOpenChunk_kernel_filter_linearWipe_gl},
    {"median", &Vun_LuaOpenChunk_kernel_filter_median_gl},
    {"monotone", &Vun_LuaOpenChunk_kernel_filter_monotone_gl},
    {"opTile", &Vun_LuaOpenChunk_kernel_filter_opTile_gl},
    {"pixelate", &Vun_LuaOpenChunk_kernel_filter_pixelate_gl},
    {"polkaDots", &Vun_LuaOpenChunk_kernel_filter_polkaDots_gl},
    {"posterize", &Vun_LuaOpenChunk_kernel_filter_posterize_gl},
    {"radialWipe", &Vun_LuaOpenChunk_kernel_filter_radialWipe_gl},
    {"saturate", &Vun_LuaOpenChunk_kernel_filter_saturate_gl},
    {"scatter", &Vun_LuaOpenChunk_kernel_filter_scatter_gl},
    {"sepia", &Vun_LuaOpenChunk_kernel_filter_sepia_gl},
    {"sharpenLuminance", &Vun_LuaOpenChunk_kernel_filter_sharpenLuminance_gl},
    {"sobel", &Vun_LuaOpenChunk_kernel_filter_sobel_gl},
    {"step", &Vun_LuaOpenChunk_kernel_filter_step_gl},
    {"straighten", &Vun_LuaOpenChunk_kernel_filter_straighten_gl},
    {"swirl", &Vun_LuaOpenChunk_kernel_filter_swirl_gl},
    {"vignetteMask", &Vun_LuaOpenChunk_kernel_filter_vignetteMask_gl},
    {"vignette", &Vun_LuaOpenChunk_kernel_filter_vignette_gl},
    {"water", &Vun_LuaOpenChunk_kernel_filter_water_gl},
    {"wobble", &Vun_LuaOpenChunk_kernel_filter_wobble_gl},
    {"woodCut", &Vun_LuaOpenChunk_kernel_filter_woodCut_gl},
    {"zoomBlur", &Vun_LuaOpenChunk_kernel_filter_zoomBlur_gl},
    {nullptr, nullptr},
};

// The names here need to be unique only within this table. "color" and "hue" also appear among the
// filters but point to different functions, so the category has to be known before a name means
// anything. A name entered twice in one table would still compile, and Count would count it twice.
const luaL_Reg kCompositeOpeners[] = {
    {"add", &Vun_LuaOpenChunk_kernel_composite_add_gl},
    {"average", &Vun_LuaOpenChunk_kernel_composite_average_gl},
    {"colorBurn", &Vun_LuaOpenChunk_kernel_composite_colorBurn_gl},
    {"colorDodge", &Vun_LuaOpenChunk_kernel_composite_colorDodge_gl},
    {"color", &Vun_LuaOpenChunk_kernel_composite_color_gl},
    {"darken", &Vun_LuaOpenChunk_kernel_composite_darken_gl},
    {"difference", &Vun_LuaOpenChunk_kernel_composite_difference_gl},
    {"exclusion", &Vun_LuaOpenChunk_kernel_composite_exclusion_gl},
    {"glow", &Vun_LuaOpenChunk_kernel_composite_glow_gl},
    {"hardLight", &Vun_LuaOpenChunk_kernel_composite_hardLight_gl},
    {"hardMix", &Vun_LuaOpenChunk_kernel_composite_hardMix_gl},
    {"hue", &Vun_LuaOpenChunk_kernel_composite_hue_gl},
    {"lighten", &Vun_LuaOpenChunk_kernel_composite_lighten_gl},
    {"linearLight", &Vun_LuaOpenChunk_kernel_composite_linearLight_gl},
    {"luminosity", &Vun_LuaOpenChunk_kernel_composite_luminosity_gl},
    {"multiply", &Vun_LuaOpenChunk_kernel_composite_multiply_gl},
    {"negation", &Vun_LuaOpenChunk_kernel_composite_negation_gl},
    {"normalMapWith1DirLight", &Vun_LuaOpenChunk_kernel_composite_normalMapWith1DirLight_gl},
    {"normalMapWith1PointLight", &Vun_LuaOpenChunk_kernel_composite_normalMapWith1PointLight_gl},
    {"overlay", &Vun_LuaOpenChunk_kernel_composite_overlay_gl},
    {"phoenix", &Vun_LuaOpenChunk_kernel_composite_phoenix_gl},
    {"pinLight", &Vun_LuaOpenChunk_kernel_composite_pinLight_gl},
    {"reflect", &Vun_LuaOpenChunk_kernel_composite_reflect_gl},
    {"saturation", &Vun_LuaOpenChunk_kernel_composite_saturation_gl},
    {"screen", &Vun_LuaOpenChunk_kernel_composite_screen_gl},
    {"softLight", &Vun_LuaOpenChunk_kernel_composite_softLight_gl},
    {"subtract", &Vun_LuaOpenChunk_kernel_composite_subtract_gl},
    {"vividLight", &Vun_LuaOpenChunk_kernel_composite_vividLight_gl},
    {"yuv420f", &Vun_LuaOpenChunk_kernel_composite_yuv420f_gl},
    {nullptr, nullptr},
};

// The table has ten rows for nine effects, because the last one is the null row that marks the
// end. Code that takes the array's size instead of walking to that row gets one too many.
const luaL_Reg kGeneratorOpeners[] = {
    {"checkerboard", &Vun_LuaOpenChunk_kernel_generator_checkerboard_gl},
    {"lenticularHalo", &Vun_LuaOpenChunk_kernel_generator_lenticularHalo_gl},
    {"linearGradient", &Vun_LuaOpenChunk_kernel_generator_linearGradient_gl},
    {"marchingAnts", &Vun_LuaOpenChunk_kernel_generator_marchingAnts_gl},
    {"perlinNoise", &Vun_LuaOpenChunk_kernel_generator_perlinNoise_gl},
    {"radialGradient", &Vun_LuaOpenChunk_kernel_generator_radialGradient_gl},
    {"random", &Vun_LuaOpenChunk_kernel_generator_random_gl},
    {"stripes", &Vun_LuaOpenChunk_kernel_generator_stripes_gl},
    {"sunbeams", &Vun_LuaOpenChunk_kernel_generator_sunbeams_gl},
    {nullptr, nullptr},
};

// An empty list that is still a valid one: its only row is the end marker. It lets a caller loop
// over the result for an unknown category without testing for null first.
const luaL_Reg kNoOpeners[] = {{nullptr, nullptr}};

} // namespace

// Returns a pointer to the first row of a static table. The result is never null, stays valid for
// the life of the program and must not be freed. The length is not returned; the reader has to
// stop at the row whose name is null.
const luaL_Reg* ShaderKernels::Openers(int32_t category) {
    switch (category) {
    case ShaderTypes::kCategoryFilter:
        return kFilterOpeners;
    case ShaderTypes::kCategoryComposite:
        return kCompositeOpeners;
    case ShaderTypes::kCategoryGenerator:
        return kGeneratorOpeners;
    // Catches any number that is not one of the three categories above, negative values included.
    // A category added to ShaderTypes ends up here too, and looks empty rather than failing, until
    // it gets its own case.
    default:
        return kNoOpeners;
    }
}

// Gives the number of effects in a category, without the end marker: 9 for generators, 0 for an
// unknown category. The count is taken from the table on each call, so adding a row needs no
// second number to be updated.
int32_t ShaderKernels::Count(int32_t category) {
    int32_t n = 0;
    // Reading r->name before the first step is sound because Openers returns at least the null
    // row. For the generators the loop passes "checkerboard" to "sunbeams", stops on the tenth row
    // and leaves n at 9. For kNoOpeners it stops at once and n stays 0.
    for (const luaL_Reg* r = Openers(category); r->name; ++r) {
        ++n;
    }
    return n;
}

} // namespace Vun
