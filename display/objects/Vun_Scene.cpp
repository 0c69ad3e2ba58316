#include "Vun_Scene.h"

#include "Vun_CPUResource.h"
#include "Vun_Display.h"
#include "Vun_DisplayDefaults.h"
#include "Vun_Matrix.h"
#include "Vun_PlatformSurface.h"
#include "Vun_Profiling.h"
#include "Vun_Renderer.h"
#include "Vun_Runtime.h"
#include "Vun_StageObject.h"
#include "Vun_TextureFactory.h"

#include <cstring>
#include <utility>
#include <vector>

namespace Vun {

namespace {

void Identity4x4(float m[16]) {
    std::memset(m, 0, sizeof(float) * 16);
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

void ClearWithColor(Renderer& renderer, uint32_t color) {
    renderer.Clear(static_cast<float>(color & 0xFF) / 255.0f,
                   static_cast<float>((color >> 8) & 0xFF) / 255.0f,
                   static_cast<float>((color >> 16) & 0xFF) / 255.0f,
                   static_cast<float>((color >> 24) & 0xFF) / 255.0f);
}

void Mark(ProfilingScope* profile, const char* label) {
    if (profile) {
        profile->AddEntry(label);
    }
}

} // namespace

Scene::Scene(Vun_Allocator* allocator, Display& display)
    : fDisplay(display),
      fFrontResources(new PtrArray<CPUResource>(allocator)),
      fBackResources(new PtrArray<CPUResource>(allocator)),
      fStage(new StageObject(allocator, this)),
      fOffscreenStage(new StageObject(allocator, this)),
      fOrphanage(new StageObject(allocator, this)),
      fHitTestOrphanage(new StageObject(allocator, this)),
      fOverlay(new StageObject(allocator, this)),
      fIsClean(false),
      fCounter(0),
      fUpdatables() {
    fOffscreenStage->SetProperty(DisplayObject::kIsOffscreenOwned, true);
}

Scene::~Scene() {
    delete fOverlay;
    delete fHitTestOrphanage;
    delete fOrphanage;
    delete fStage;
    delete fOffscreenStage;
    delete fBackResources;
    delete fFrontResources;
}

bool Scene::Render(Renderer& renderer, PlatformSurface* surface, ProfilingScope* profile) {
    const uint8_t drawMode = fDisplay.GetDrawMode();
    const bool draws = !fIsClean || Display::kForceRenderDrawMode == drawMode || !fUpdatables.empty();
    if (draws) {
        // The stage's transforms and geometry go first: they wait only until
        // the frame still replaying has read the objects, not until it is
        // drawn, so they are worked out beside the driver's work on it.
        const Matrix identity;
        fStage->UpdateTransform(identity);
        fStage->Prepare(fDisplay);
        const float total = static_cast<float>(fDisplay.GetElapsedMS() / 1000.0);
        // The time since the previous frame, which the display measured
        // before it took this frame's time.
        renderer.BeginFrame(total, fDisplay.GetFrameDelta(), fDisplay.GetContentScaleX(), fDisplay.GetContentScaleY());
        Mark(profile, "Scene: Begin Render");
        TextureFactory& textures = fDisplay.GetTextureFactory();
        textures.Preload(renderer);
        Mark(profile, "Scene: Preload");
        textures.UpdateTextures(renderer);
        Mark(profile, "Scene: UpdateTextures");

        renderer.SetMultisampleEnabled(fDisplay.IsMultisampleEnabled());
        renderer.SetViewport(0, 0, fDisplay.DrawableWidth(), fDisplay.DrawableHeight());

        float view[16];
        float projection[16];
        Identity4x4(view);
        fDisplay.GetProjection(projection);
        renderer.SetFrustum(view, projection);
        Mark(profile, "Scene: Setup");

        ClearWithColor(renderer, fDisplay.GetDefaults().GetBackgroundColor());

        Mark(profile, "Scene: Issue Clear Command");
        fStage->WillDraw(renderer);
        if (drawMode <= Display::kHybridDrawMode) {
            renderer.SetWireframeEnabled(Display::kWireframeDrawMode == drawMode);
            fStage->Draw(renderer);
            renderer.SetWireframeEnabled(false);
        }
        if (Display::kHybridDrawMode == drawMode || Display::kDebugDrawMode == drawMode) {
            fDisplay.GetRuntime().DrawDebug(renderer);
        }
        fStage->DidDraw(renderer);

        fOverlay->UpdateTransform(identity);
        fOverlay->Prepare(fDisplay);
        fOverlay->Draw(renderer);

        renderer.EndFrame();
        fIsClean = 0 == renderer.GetTimeDependencyCount();
        Mark(profile, "Scene: Issue Draw Commands");
        renderer.Swap();
        Mark(profile, "Scene: Swap");
        // The driver's work on the frame goes on beside the next frame's
        // events and scripts where the surface allows it.
        const bool replaying = surface && surface->ReplaysOffThread()
            && renderer.RenderOffThread([surface] { surface->Flush(); });
        if (!replaying) {
            renderer.Render();
        }
        Mark(profile, "Scene: Process Render Commands");
        if (!replaying && surface) {
            surface->Flush();
        }
        Mark(profile, "Scene: Flush");
    }
    Collect();
    Mark(profile, "Scene: Collect");
    return draws;
}

bool Scene::RenderOffscreen(Renderer& renderer, PlatformSurface* surface, DisplayObject& object) {
    if (object.GetStage() != fStage) {
        return false;
    }
    ClearWithColor(renderer, fDisplay.GetDefaults().GetBackgroundColor());
    // The object is placed as its ancestors place it: under an ancestor that
    // is not drawn, the frame's pass did not reach it, and a transform built
    // here against any other matrix would stay with it once it is drawn.
    object.UpdateTransform(object.GetParentToContentMatrix());
    object.Prepare(fDisplay);
    object.WillDraw(renderer);
    object.Draw(renderer);
    object.DidDraw(renderer);
    if (surface) {
        surface->Flush();
    }
    fIsClean = true;
    return true;
}

void Scene::QueueRelease(CPUResource* resource) {
    if (resource) {
        fFrontResources->Append(resource);
    }
}

void Scene::Collect() {
    ++fCounter;
    if (0 == (fCounter & 3)) {
        // Their GPU twins go through the renderer's resource observer.
        fBackResources->Empty();
        std::swap(fFrontResources, fBackResources);
    }
    if (0 == (fCounter & 31)) {
        fOrphanage->CollectOrphans(fDisplay.GetLuaState(), *this);
    }
}

void Scene::RunUpdatables() {
    // An updatable may come or go while the others run.
    const std::vector<MUpdatable*> snapshot(fUpdatables.begin(), fUpdatables.end());
    for (MUpdatable* updatable : snapshot) {
        if (fUpdatables.count(updatable) > 0) {
            updatable->QueueUpdate();
        }
    }
}

} // namespace Vun
