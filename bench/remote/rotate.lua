-- Requests the paths given after "--" in turn and counts the 401 answers
-- ("401 responses: N" at the end; none are expected without authentication).
local paths = {}
local current = 0
unauthorized = 0

local threads = {}
function setup(thread)
  threads[#threads + 1] = thread
end

function init(args)
  for _, path in ipairs(args) do
    paths[#paths + 1] = path
  end
end

function request()
  current = current % #paths + 1
  return wrk.format("GET", paths[current])
end

function response(status, headers, body)
  if status == 401 then
    unauthorized = unauthorized + 1
  end
end

function done(summary, latency, requests)
  local total = 0
  for _, thread in ipairs(threads) do
    total = total + (thread:get("unauthorized") or 0)
  end
  io.write(string.format("401 responses: %d\n", total))
end
