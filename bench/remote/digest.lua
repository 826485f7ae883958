-- Requests the paths given after "--" in turn with HTTP digest credentials
-- (user and password from the environment). Each thread learns one nonce
-- per path from the server's first 401 answer and counts its uses, so run
-- it with one connection per thread. The server hands the same nonce to
-- every client asking for one path within the same second, so the threads
-- share the paths out instead of all requesting every one.
package.path = (os.getenv("CORVANE_BENCH_DIR") or ".") .. "/?.lua;" .. package.path
require("md5")

local user = os.getenv("CORVANE_BENCH_USER") or "bench"
local password = os.getenv("CORVANE_BENCH_PASSWORD") or "bench"
local realm = "Corvane Remote"
local cnonce = "c0a7d1e5"
local paths, ha2, nonces = {}, {}, {}
local current, last = 0, 0
local ha1

-- Threads start as soon as they are set up, so the count comes from the environment.
local count = tonumber(os.getenv("CORVANE_BENCH_THREADS") or "1")
local started = 0
function setup(thread)
  thread:set("id", started % count)
  started = started + 1
end

function init(args)
  for i, path in ipairs(args) do
    if (i - 1) % count == id then
      paths[#paths + 1] = path
      ha2[#paths] = md5("GET:" .. path)
    end
  end
  ha1 = md5(user .. ":" .. realm .. ":" .. password)
end

function request()
  current = current % #paths + 1
  last = current
  local state = nonces[current]
  if not state then
    return wrk.format("GET", paths[current])
  end
  state.count = state.count + 1
  local nc = string.format("%08x", state.count)
  local answer = md5(ha1 .. ":" .. state.nonce .. ":" .. nc .. ":" .. cnonce .. ":auth:" .. ha2[current])
  local authorization = string.format(
    'Digest username="%s", realm="%s", nonce="%s", uri="%s", algorithm=MD5, response="%s", opaque="%s", qop=auth, nc=%s, cnonce="%s"',
    user, realm, state.nonce, paths[current], answer, state.opaque, nc, cnonce)
  return wrk.format("GET", paths[current], { Authorization = authorization })
end

function response(status, headers, body)
  if status == 401 then
    local challenge = headers["WWW-Authenticate"] or headers["Www-Authenticate"] or ""
    local nonce = challenge:match('nonce="([^"]+)"')
    if nonce then
      nonces[last] = { nonce = nonce, opaque = challenge:match('opaque="([^"]+)"') or "", count = 0 }
    end
  end
end
