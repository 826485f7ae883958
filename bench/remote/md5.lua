-- MD5 for LuaJIT (bit operations), used to answer digest challenges.
local bit = require("bit")
local band, bor, bxor, bnot, lshift, rshift, rol, tobit =
  bit.band, bit.bor, bit.bxor, bit.bnot, bit.lshift, bit.rshift, bit.rol, bit.tobit

local K = {}
for i = 0, 63 do
  K[i] = tobit(math.floor(math.abs(math.sin(i + 1)) * 2 ^ 32))
end
local S = { 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
            5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20, 5, 9, 14, 20,
            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21 }

local function hexle(x)
  return string.format("%02x%02x%02x%02x", band(x, 0xff), band(rshift(x, 8), 0xff),
                       band(rshift(x, 16), 0xff), band(rshift(x, 24), 0xff))
end

local M = {}
function md5(message)
  local length = #message
  local bits = length * 8
  local lo, hi = bits % 2 ^ 32, math.floor(bits / 2 ^ 32)
  local function le32(v)
    return string.char(v % 256, math.floor(v / 256) % 256, math.floor(v / 65536) % 256,
                       math.floor(v / 16777216) % 256)
  end
  message = message .. "\128" .. string.rep("\0", (55 - length) % 64) .. le32(lo) .. le32(hi)
  local a0, b0, c0, d0 = tobit(0x67452301), tobit(0xefcdab89), tobit(0x98badcfe), tobit(0x10325476)
  for chunk = 1, #message, 64 do
    for i = 0, 15 do
      local b1, b2, b3, b4 = message:byte(chunk + i * 4, chunk + i * 4 + 3)
      M[i] = bor(b1, lshift(b2, 8), lshift(b3, 16), lshift(b4, 24))
    end
    local A, B, C, D = a0, b0, c0, d0
    for i = 0, 63 do
      local F, g
      if i < 16 then
        F = bor(band(B, C), band(bnot(B), D)); g = i
      elseif i < 32 then
        F = bor(band(D, B), band(bnot(D), C)); g = (5 * i + 1) % 16
      elseif i < 48 then
        F = bxor(B, C, D); g = (3 * i + 5) % 16
      else
        F = bxor(C, bor(B, bnot(D))); g = (7 * i) % 16
      end
      F = tobit(F + A + K[i] + M[g])
      A = D; D = C; C = B
      B = tobit(B + rol(F, S[i + 1]))
    end
    a0 = tobit(a0 + A); b0 = tobit(b0 + B); c0 = tobit(c0 + C); d0 = tobit(d0 + D)
  end
  return hexle(a0) .. hexle(b0) .. hexle(c0) .. hexle(d0)
end
