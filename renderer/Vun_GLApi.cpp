#include "Vun_GLApi.h"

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
	VUN_GL_FUNCTIONS(VUN_GL_LOAD)
#undef VUN_GL_LOAD
	return complete;
}

const GLApi& GL() { return *sCurrentApi; }

void GLSetApi(const GLApi* api) { sCurrentApi = api ? api : &sEmptyApi; }

const GLApi* GLGetApi() { return sCurrentApi == &sEmptyApi ? nullptr : sCurrentApi; }

} // namespace Vun
