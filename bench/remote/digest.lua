-- Requests the paths given after "--" in turn with HTTP digest credentials
-- (user and password from the environment), as a browser polls them: each
-- thread learns one nonce from the first 401 answer and uses it for every
-- path on all of its connections, counting its uses; a later 401 (a stale
-- nonce) hands it the nonce to go on with. Counts the 401 answers and prints
-- their number at the end ("401 responses: N").
package.path = (os.getenv("CORVANE_BENCH_DIR") or ".") .. "/?.lua;" .. package.path
require("md5")

local user = os.getenv("CORVANE_BENCH_USER") or "bench"
local password = os.getenv("CORVANE_BENCH_PASSWORD") or "bench"
local realm = os.getenv("CORVANE_BENCH_REALM") or "Corvane Remote"
local cnonce = "c0a7d1e5"
local paths, ha2 = {}, {}
local current = 0
local state -- { nonce, opaque, count }
local ha1
unauthorized = 0

local threads = {}
function setup(thread)
  threads[#threads + 1] = thread
end

function init(args)
  for i, path in ipairs(args) do
    paths[i] = path
    ha2[i] = md5("GET:" .. path)
  end
  ha1 = md5(user .. ":" .. realm .. ":" .. password)
end

function request()
  current = current % #paths + 1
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
    unauthorized = unauthorized + 1
    local challenge = headers["WWW-Authenticate"] or headers["Www-Authenticate"] or ""
    local nonce = challenge:match('nonce="([^"]+)"')
    if nonce and (not state or state.nonce ~= nonce) then
      state = { nonce = nonce, opaque = challenge:match('opaque="([^"]+)"') or "", count = 0 }
    end
  end
end

function done(summary, latency, requests)
  local total = 0
  for _, thread in ipairs(threads) do
    total = total + (thread:get("unauthorized") or 0)
  end
  io.write(string.format("401 responses: %d\n", total))
end
