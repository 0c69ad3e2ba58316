/*
 * Loads and hands out the current table of GL entry points. Waiting before a table is installed
 * keeps it from changing under a frame that is still replaying.
 */
#include "Vun_GLApi.h"
#include "Vun_PendingReplay.h"

namespace Vun
{

namespace
{
GLApi sEmptyApi = {};
const GLApi* sCurrentApi = &sEmptyApi;
} // namespace

bool GLLoadApi(GLApi& api, GLProcLoader loader, const char** missing)
{
	if (missing) { *missing = nullptr; }
	if (!loader) { return false; }
	bool complete = true;
#define VUN_GL_LOAD(ret, name, params, args) \
	api.name = reinterpret_cast<ret (GL_APIENTRY*) params>(loader("gl" #name)); \
	if (!api.name && complete) { complete = false; if (missing) { *missing = "gl" #name; } }
	// A miss does not stop the loading: the other entries are still filled, and only the first
	// missing name is reported.
	VUN_GL_FUNCTIONS(VUN_GL_LOAD)
#undef VUN_GL_LOAD
	return complete;
}

const GLApi& GL()
{
	// The context is on the replay thread while a frame replays there.
	PendingReplay::Wait();
	return *sCurrentApi;
}

void GLSetApi(const GLApi* api)
{
	PendingReplay::Wait();
	sCurrentApi = api ? api : &sEmptyApi;
}

const GLApi* GLGetApi()
{
	PendingReplay::Wait();
	return sCurrentApi == &sEmptyApi ? nullptr : sCurrentApi;
}

} // namespace Vun
