// The script state: creation, the module loader over ScriptLocator, running chunks, require,
// global lookup, the release step and disposal.
#include "vellum/state.h"

#include <algorithm>
#include <chrono>

#include "engine/log.h"
#include "vellum/compile_cache.h"
#include "vellum/messages.h"
#include "vellum/precompiled.h"
#include "vellum/registry.h"
#include "vellum/script_locator.h"

namespace moon::vellum {

namespace detail {
void openValueTypes(Context& c, lua_State* L);
void openBaseTypes(Registry& r);

namespace {
char kContextKey;

// The layer's error handler: the message (or a text for a non-string error) and the traceback.
int tracebackHandler(lua_State* L) {
    const char* m = lua_tostring(L, 1);
    if (!m) {
        if (luaL_callmeta(L, 1, "__tostring") && lua_isstring(L, -1)) {
            m = lua_tostring(L, -1);
        } else {
            m = lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
        }
    }
    luaL_traceback(L, L, m, 1);
    return 1;
}

// The bytes of a read that count: the first `size`, never more than the buffer holds.
size_t validLength(const std::vector<uint8_t>& bytes, int size) {
    return size > 0 ? std::min(bytes.size(), size_t(size)) : 0;
}

// A script file's chunk: the host's own chunks from their byte code, the rest through the compile
// cache when there is one.
int loadScriptFile(Context& c, lua_State* L, const char* text, size_t size, const std::string& name) {
    if (c.compileCache) {
        bool own = false;
        for (std::span<const PrecompiledChunk> list : c.precompiled)
            own = own || findPrecompiled(list, std::string_view(text, size), name) != nullptr;
        if (!own) return c.compileCache->load(L, name, std::string_view(text, size));
    }
    return loadChunk(L, c.precompiled, text, size, name.c_str());
}

int loaderBody(Context& c, lua_State* L, void*) {
    size_t n = 0;
    const char* s = lua_tolstring(L, 1, &n);
    if (!s) return 0;
    std::string path(s, n);
    std::replace(path.begin(), path.end(), '.', '/');
    int size = 0;
    auto bytes = ScriptLocator::Instance().ReadFile(path, size);
    // No bytes: not found here; require reports it with its own text only. Bytes with a size
    // of 0 are an empty file (or a script hook, which cannot set the size): an empty chunk.
    if (!bytes) return 0;
    size_t len = validLength(*bytes, size);
    if (loadScriptFile(c, L, reinterpret_cast<const char*>(bytes->data()), len, path) != 0) {
        std::string err = lua_tostring(L, -1) ? lua_tostring(L, -1) : "load error";
        lua_pop(L, 1);
        throw std::runtime_error(err);
    }
    return 1;
}

// The preload searcher without the VM's look-up of embedded bytecode symbols (one failing
// dlsym per require, and this host embeds none); same messages as the VM's own.
int preloadSearcher(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    lua_getfield(L, lua_upvalueindex(1), "preload");
    if (!lua_istable(L, -1)) luaL_error(L, "'package.preload' must be a table");
    lua_getfield(L, -1, name);
    if (lua_isnil(L, -1)) {
        // The same text as a format would give, made in one piece in a buffer that keeps its
        // room: every module that the locator serves passes here first.
        static thread_local std::string text;
        const std::string_view module(name);  // up to a zero byte, as "%s" reads it
        text.assign("\n\tno field package.preload['").append(module).append("']");
        lua_pushlstring(L, text.data(), text.size());
    }
    return 1;
}

int loader(lua_State* L) {
    Context& c = *static_cast<Context*>(lua_touserdata(L, lua_upvalueindex(1)));
    return protectedCall(L, c, &loaderBody, nullptr);
}

// The VM's registry starts without an array part, so references (luaL_ref) sit in its hash part
// until a rehash happens to move them, and every push of a callback's function or of the error
// handler pays a hash look-up. Taking kReservedRefs references and freeing them again grows the
// array part once; later references reuse those slots from the free list, and the freed slots
// keep their free-list links (non-nil), so no rehash shrinks the array again.
constexpr int kReservedRefs = 256;

void reserveRegistrySlots(lua_State* L) {
    int refs[kReservedRefs];
    int n = 0;
    lua_pushboolean(L, 0);
    refs[n++] = luaL_ref(L, LUA_REGISTRYINDEX);
    // The slots after the first are claimed directly (luaL_ref would measure the table's length
    // each time); a slot that is somehow taken is left alone.
    for (int slot = refs[0] + 1; n < kReservedRefs; ++slot) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, slot);
        const bool taken = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (taken) continue;
        refs[n++] = slot;
    }
    // The free list luaL_unref would leave after freeing them in reverse (the lowest slots are
    // handed out first), written directly and in ascending order, so the array part grows as it
    // would: each slot holds the next one, the last one the list that was there before.
    lua_rawgeti(L, LUA_REGISTRYINDEX, 0);
    for (int i = 0; i + 1 < n; ++i) {
        lua_pushinteger(L, refs[i + 1]);
        lua_rawseti(L, LUA_REGISTRYINDEX, refs[i]);
    }
    lua_rawseti(L, LUA_REGISTRYINDEX, refs[n - 1]);
    lua_pushinteger(L, refs[0]);
    lua_rawseti(L, LUA_REGISTRYINDEX, 0);
}

}  // namespace

Context& contextOf(lua_State* L) {
    lua_pushlightuserdata(L, &kContextKey);
    lua_rawget(L, LUA_REGISTRYINDEX);
    auto* c = static_cast<Context*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return *c;
}

}  // namespace detail

ScriptState::ScriptState() {
    L_ = luaL_newstate();
    if (!L_) throw std::runtime_error("cannot create the script state");
    // The libraries and the layer's base types live as long as the state: the collector waits
    // until they are made (a cycle left half done here would go on over everything registration
    // makes next), then goes on as after a finished cycle.
    lua_gc(L_, LUA_GCSTOP, 0);
    luaL_openlibs(L_);
    ctx_ = std::make_unique<detail::Context>();
    auto& c = *ctx_;
    c.L = L_;
    c.current = L_;
    c.core = std::make_shared<detail::Core>();
    c.core->ctx = &c;
    c.core->mainThread = std::this_thread::get_id();
    c.core->mainMark = &detail::Core::threadMark;
    // The layer's own library, as installed in a script tree, loads from its byte code.
    c.precompiled.push_back(layerChunks());

    detail::reserveRegistrySlots(L_);
    lua_pushlightuserdata(L_, &detail::kContextKey);
    lua_pushlightuserdata(L_, &c);
    lua_rawset(L_, LUA_REGISTRYINDEX);

    auto weakValues = [&] {
        lua_newtable(L_);
        lua_newtable(L_);
        lua_pushliteral(L_, "v");
        lua_setfield(L_, -2, "__mode");
        lua_setmetatable(L_, -2);
        return luaL_ref(L_, LUA_REGISTRYINDEX);
    };
    c.cache = weakValues();
    c.arrayCache = weakValues();
    c.collectionCache = weakValues();

    lua_pushcfunction(L_, &detail::tracebackHandler);
    c.traceback = luaL_ref(L_, LUA_REGISTRYINDEX);

    detail::openValueTypes(c, L_);

    // Room for what registration makes, so the lists do not move while it runs.
    c.functions.reserve(1024);
    c.properties.reserve(1024);
    c.tableByPtr.reserve(512);
    c.classByType.reserve(512);

    lua_pushvalue(L_, LUA_GLOBALSINDEX);
    c.globals = &detail::adoptRoot(c, L_, "");
    c.root = c.globals;
    registry_ = std::make_unique<Registry>(c);
    c.registry = registry_.get();
    // The layer's base types, arrays, callbacks and collections among them.
    detail::openBaseTypes(*registry_);

    // Modules come from the preload table or through the locator, never from the VM's paths.
    lua_getglobal(L_, "package");
    lua_getfield(L_, -1, "loaders");
    lua_pushvalue(L_, -2);
    lua_pushcclosure(L_, &detail::preloadSearcher, 1);
    lua_rawseti(L_, -2, 1);
    lua_pushlightuserdata(L_, &c);
    lua_pushcclosure(L_, &detail::loader, 1);
    lua_rawseti(L_, -2, 2);
    for (int i = int(lua_objlen(L_, -1)); i > 2; --i) {
        lua_pushnil(L_);
        lua_rawseti(L_, -2, i);
    }
    lua_pop(L_, 2);
    lua_settop(L_, 0);
    lua_gc(L_, LUA_GCRESTART, -1);
}

ScriptState::~ScriptState() { Dispose(); }

Registry& ScriptState::registry() { return *registry_; }

void ScriptState::OpenLibrary(const char* name, lua_CFunction opener) {
    lua_pushcfunction(L_, opener);
    lua_pushstring(L_, name);
    lua_call(L_, 1, 1);
}

void ScriptState::Preload(const char* name, lua_CFunction opener) {
    lua_getglobal(L_, "package");
    lua_getfield(L_, -1, "preload");
    lua_pushcfunction(L_, opener);
    lua_setfield(L_, -2, name);
    lua_pop(L_, 2);
}

void ScriptState::GetField(int index, const char* key) { lua_getfield(L_, index, key); }
void ScriptState::SetField(int index, const char* key) { lua_setfield(L_, index, key); }

void ScriptState::GetLoaded() { lua_getfield(L_, LUA_REGISTRYINDEX, "_LOADED"); }

int ScriptState::GetTop() const { return lua_gettop(L_); }
void ScriptState::SetTop(int top) { lua_settop(L_, top); }
void ScriptState::Pop(int n) { lua_pop(L_, n); }

void ScriptState::load(const char* data, size_t size, const std::string& chunkName, bool scriptFile) {
    const int status = scriptFile ? detail::loadScriptFile(*ctx_, L_, data, size, chunkName)
                                  : loadChunk(L_, ctx_->precompiled, data, size, chunkName.c_str());
    if (status != 0) {
        std::string err = lua_tostring(L_, -1) ? lua_tostring(L_, -1) : "load error";
        lua_pop(L_, 1);
        throw ScriptError(err, "");
    }
}

void ScriptState::AddPrecompiled(std::span<const PrecompiledChunk> chunks) { ctx_->precompiled.push_back(chunks); }
void ScriptState::UseCompileCache(CompileCache* cache) { ctx_->compileCache = cache; }

void ScriptState::runLoaded(int nresults) {
    int h = lua_gettop(L_);  // the loaded chunk; the handler goes below it
    detail::pushHandler(*ctx_, L_);
    lua_insert(L_, h);
    detail::pcallOrThrow(L_, 0, nresults, h);
    lua_remove(L_, h);
}

void ScriptState::Start() { DoFile("Vellum.lua"); }

void ScriptState::DoString(std::string_view chunk, std::string_view chunkName) {
    engine::logInfo(std::string(msg::kDoStringTag) + std::string(chunkName));
    detail::TopGuard guard(L_);
    load(chunk.data(), chunk.size(), std::string(chunkName));
    runLoaded(0);
}

void ScriptState::DoFile(std::string_view fileName) {
    std::string name(fileName);
    engine::logInfo(std::string(msg::kDoFileTag) + name);
    detail::TopGuard guard(L_);
    int size = 0;
    auto bytes = ScriptLocator::Instance().ReadFile(name, size);
    if (!bytes) throw ScriptError(msg::format(msg::kFileNotFound, name), "");
    load(reinterpret_cast<const char*>(bytes->data()), detail::validLength(*bytes, size), name, true);
    runLoaded(0);
}

void ScriptState::DoBuffer(const uint8_t* data, size_t size, std::string_view chunkName) {
    detail::TopGuard guard(L_);
    load(reinterpret_cast<const char*>(data), size, std::string(chunkName));
    runLoaded(0);
}

void ScriptState::requireToStack(std::string_view name) {
    engine::logInfo(std::string(msg::kRequireTag) + std::string(name));
    int h = detail::pushHandler(*ctx_, L_);
    lua_getglobal(L_, "require");
    lua_pushlstring(L_, name.data(), name.size());
    detail::pcallOrThrow(L_, 1, 1, h);
}

namespace {
// Pushes the value at a dotted global name (raw lookups; nil when a step is missing).
void pushGlobalPath(lua_State* L, std::string_view name) {
    lua_pushvalue(L, LUA_GLOBALSINDEX);
    detail::walkDottedPath(L, name);
}
}  // namespace

std::optional<ScriptFunctionRef> ScriptState::GetFunction(std::string_view name, bool logMissing) {
    detail::TopGuard guard(L_);
    pushGlobalPath(L_, name);
    if (!lua_isfunction(L_, -1)) {
        if (logMissing) engine::logError(msg::format(msg::kMissingFunction, name));
        return std::nullopt;
    }
    return ScriptFunctionRef(ScriptRef::take(*ctx_, L_, -1));
}

std::optional<ScriptTableRef> ScriptState::GetTable(std::string_view name) {
    detail::TopGuard guard(L_);
    pushGlobalPath(L_, name);
    if (!lua_istable(L_, -1)) return std::nullopt;
    return ScriptTableRef(ScriptRef::take(*ctx_, L_, -1));
}

void ScriptState::RawSetI(int index, int n) { lua_rawseti(L_, index, n); }
void ScriptState::RawGetI(int index, int n) { lua_rawgeti(L_, index, n); }
Vector2 ScriptState::ToVector2(int index) { return Conv<Vector2>::get(*ctx_, L_, index); }

void ScriptState::Register(const std::function<void(Registry&)>& list) {
    detail::Context& c = *ctx_;
    c.bridgeDeferred = true;
    auto fillBridge = [&c] {
        c.bridgeDeferred = false;
        for (auto& [type, path] : c.pendingBridge) c.callbackNames.emplace(type, std::move(path));
        c.pendingBridge.clear();
    };
    auto t0 = std::chrono::steady_clock::now();
    {
        // Everything registration makes lives as long as the state: collector steps taken while
        // it runs would only mark and re-mark new tables and closures. The collector goes on
        // afterwards, also when a registration throws, as after a finished cycle: a plain restart
        // would start a cycle over the whole new heap at the next allocation.
        struct Pause {
            lua_State* L;
            explicit Pause(lua_State* l) : L(l) { lua_gc(L, LUA_GCSTOP, 0); }
            ~Pause() { lua_gc(L, LUA_GCRESTART, -1); }
        } pause(L_);
        try {
            list(*registry_);
        } catch (...) {
            fillBridge();
            throw;
        }
    }
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    engine::logInfo(msg::format(msg::kRegisterCost, secs));
    // The class table is complete; the callback bridge fills its table after the cost line.
    fillBridge();
    lua_settop(L_, 0);
}

void ScriptState::Collect() {
    if (L_) ctx_->core->releasePending();
}

void ScriptState::ForgetDeadBindings() {
    if (!ctx_) return;
    std::erase_if(ctx_->bindings, [](const auto& kv) { return kv.second.expired(); });
    std::erase_if(ctx_->selfBindings, [](const auto& kv) { return kv.second.expired(); });
}

size_t ScriptState::pendingReleases() const {
    std::lock_guard<std::mutex> lock(ctx_->core->mutex);
    return ctx_->core->pending.size();
}

size_t ScriptState::liveBindings() const {
    size_t n = 0;
    for (auto& [k, w] : ctx_->bindings) n += !w.expired();
    for (auto& [k, w] : ctx_->selfBindings) n += !w.expired();
    return n;
}

void ScriptState::Dispose() {
    if (!L_) return;
    {
        std::lock_guard<std::mutex> lock(ctx_->core->mutex);
        ctx_->core->closed = true;
        ctx_->core->pending.clear();
    }
    ctx_->core->ctx = nullptr;
    lua_close(L_);
    L_ = nullptr;
    ctx_->L = nullptr;
    ctx_->current = nullptr;
}

}  // namespace moon::vellum
