-- Hot update from the update source shipped with the demo (file:// URLs): fetch the update's
-- manifest and the files it lists, stage them in an UpdateSet and commit it, so the persistent
-- script tree holds either the old files or the new ones, never a mix. The next start proves
-- the new set; a set whose bootstrap fails is put back by the host.
local HotUpdate = {}

local MODULE = "game.Greeting"

local function url(path)
  local u = Engine.Application.streamingAssetsPath .. "/update/" .. path
  if string.sub(u, 1, 1) == "/" then u = "file://" .. u end
  return u
end

-- Fetches every URL in turn on the frame beats, then calls done(results) with the fetches.
local function fetchAll(paths, done)
  local fetches, i = {}, 1
  fetches[1] = Engine.WWW.New(url(paths[1]))
  local function poll()
    if not fetches[i].isDone then return end
    if fetches[i].error or i == #paths then
      UpdateBeat:Remove(poll)
      done(fetches)
      return
    end
    i = i + 1
    fetches[i] = Engine.WWW.New(url(paths[i]))
  end
  UpdateBeat:Add(poll)
end

function HotUpdate.run(done)
  local before = require(MODULE)
  print("update>>> running version", before.version, before.text)
  fetchAll({ "manifest" }, function(m)
    if m[1].error then
      print("update>>> failed", m[1].error)
      done(false)
      return
    end
    local manifest = m[1].text
    local applied = Engine.Application.persistentDataPath .. "/update/applied-manifest"
    if FileUtils.read(applied) == manifest then
      print("update>>> up to date")
      done(false)
      return
    end
    local paths = {}
    for path in string.gmatch(manifest, "%x+ %d+ ([^\r\n]+)") do paths[#paths + 1] = path end
    fetchAll(paths, function(files)
      local set = UpdateSet.New("demo-update")
      for k, fetch in ipairs(files) do
        if fetch.error then
          print("update>>> failed", paths[k], fetch.error)
          set:abort()
          done(false)
          return
        end
        set:stage(paths[k], fetch.bytes)
      end
      local ok, err = pcall(set.commit, set, manifest)
      if not ok then
        print("update>>> refused", err)
        set:abort()
        done(false)
        return
      end
      FileUtils.create(applied, manifest)
      package.loaded[MODULE] = nil
      local after = require(MODULE)
      print("update>>> now running version", after.version, after.text, "previous kept", UpdateSet.previous())
      done(after.version > before.version)
    end)
  end)
end

return HotUpdate
