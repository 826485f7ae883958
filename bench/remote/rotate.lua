-- Requests the paths given after "--" in turn.
local paths = {}
local current = 0

function init(args)
  for _, path in ipairs(args) do
    paths[#paths + 1] = path
  end
end

function request()
  current = current % #paths + 1
  return wrk.format("GET", paths[current])
end
