-- easing: functions that map elapsed time to an interpolated value.
--
-- Every function takes (t, d, b, c): t the elapsed time, d the duration (same
-- unit), b the start value and c the change (end minus start). The elastic
-- functions take an amplitude and a period (a, p), the back functions an
-- overshoot (s). None keeps any state.

local sin, cos, asin, sqrt, abs, pow = math.sin, math.cos, math.asin, math.sqrt, math.abs, math.pow
local pi = math.pi

local easing = {}

function easing.linear(t, d, b, c)
	return c * t / d + b
end

-- Quad -----------------------------------------------------------------------

function easing.inQuad(t, d, b, c)
	local u = t / d
	return c * pow(u, 2) + b
end

function easing.outQuad(t, d, b, c)
	local u = t / d
	return -c * u * (u - 2) + b
end

function easing.inOutQuad(t, d, b, c)
	local w = t / d * 2
	if w < 1 then
		return c / 2 * pow(w, 2) + b
	end
	return -c / 2 * ((w - 1) * (w - 3) - 1) + b
end

-- Cubic ----------------------------------------------------------------------

function easing.inCubic(t, d, b, c)
	local u = t / d
	return c * pow(u, 3) + b
end

function easing.outCubic(t, d, b, c)
	local v = t / d - 1
	return c * (pow(v, 3) + 1) + b
end

function easing.inOutCubic(t, d, b, c)
	local w = t / d * 2
	if w < 1 then
		return c / 2 * w * w * w + b
	end
	local v = w - 2
	return c / 2 * (v * v * v + 2) + b
end

-- Quart ----------------------------------------------------------------------

function easing.inQuart(t, d, b, c)
	local u = t / d
	return c * pow(u, 4) + b
end

function easing.outQuart(t, d, b, c)
	local v = t / d - 1
	return -c * (pow(v, 4) - 1) + b
end

function easing.inOutQuart(t, d, b, c)
	local w = t / d * 2
	if w < 1 then
		return c / 2 * pow(w, 4) + b
	end
	return -c / 2 * (pow(w - 2, 4) - 2) + b
end

-- Quint ----------------------------------------------------------------------

function easing.inQuint(t, d, b, c)
	local u = t / d
	return c * pow(u, 5) + b
end

function easing.outQuint(t, d, b, c)
	local v = t / d - 1
	return c * (pow(v, 5) + 1) + b
end

function easing.inOutQuint(t, d, b, c)
	local w = t / d * 2
	if w < 1 then
		return c / 2 * pow(w, 5) + b
	end
	return c / 2 * (pow(w - 2, 5) + 2) + b
end

-- Sine -----------------------------------------------------------------------

function easing.inSine(t, d, b, c)
	return -c * cos(t / d * (pi / 2)) + c + b
end

function easing.outSine(t, d, b, c)
	return c * sin(t / d * (pi / 2)) + b
end

function easing.inOutSine(t, d, b, c)
	return -c / 2 * (cos(pi * t / d) - 1) + b
end

-- Expo -----------------------------------------------------------------------

function easing.inExpo(t, d, b, c)
	if t == 0 then
		return b
	end
	return c * pow(2, 10 * (t / d - 1)) + b - c * 0.001
end

function easing.outExpo(t, d, b, c)
	if t == d then
		return b + c
	end
	return c * (1 - pow(2, -10 * t / d)) + b
end

function easing.inOutExpo(t, d, b, c)
	if t == 0 then
		return b
	end
	if t == d then
		return b + c
	end
	local w = t / d * 2
	if w < 1 then
		return c / 2 * pow(2, 10 * (w - 1)) + b - c * 0.0005
	end
	return c / 2 * 1.0005 * (2 - pow(2, -10 * (w - 1))) + b
end

-- Circ -----------------------------------------------------------------------

function easing.inCirc(t, d, b, c)
	local u = t / d
	return -c * (sqrt(1 - pow(u, 2)) - 1) + b
end

function easing.outCirc(t, d, b, c)
	local v = t / d - 1
	return c * sqrt(1 - pow(v, 2)) + b
end

function easing.inOutCirc(t, d, b, c)
	local w = t / d * 2
	if w < 1 then
		return -c / 2 * (sqrt(1 - w * w) - 1) + b
	end
	local v = w - 2
	return c / 2 * (sqrt(1 - v * v) + 1) + b
end

-- Elastic --------------------------------------------------------------------

-- Amplitude and phase shared by the elastic functions. With no amplitude, or
-- one smaller than the change, the amplitude is the change itself. A zero
-- amplitude with no change would give the phase asin(0/0), a NaN in every
-- value: it takes the same path and yields the start value throughout.
local function elasticShape(c, a, p)
	local s
	if a == nil or a < abs(c) or a == 0 then
		a = c
		s = p / 4
	else
		s = p / (2 * pi) * asin(c / a)
	end
	return a, s
end

function easing.inElastic(t, d, b, c, a, p)
	if t == 0 then
		return b
	end
	local u = t / d
	if u == 1 then
		return b + c
	end
	p = p or d * 0.3
	local s
	a, s = elasticShape(c, a, p)
	local v = u - 1
	return -(a * pow(2, 10 * v) * sin((v * d - s) * (2 * pi) / p)) + b
end

function easing.outElastic(t, d, b, c, a, p)
	if t == 0 then
		return b
	end
	local u = t / d
	if u == 1 then
		return b + c
	end
	p = p or d * 0.3
	local s
	a, s = elasticShape(c, a, p)
	return a * pow(2, -10 * u) * sin((u * d - s) * (2 * pi) / p) + c + b
end

function easing.inOutElastic(t, d, b, c, a, p)
	if t == 0 then
		return b
	end
	local w = t / d * 2
	if w == 2 then
		return b + c
	end
	p = p or d * (0.3 * 1.5)
	a = a or 0
	local s
	a, s = elasticShape(c, a, p)
	local v = w - 1
	if w < 1 then
		return -0.5 * (a * pow(2, 10 * v) * sin((v * d - s) * (2 * pi) / p)) + b
	end
	return a * pow(2, -10 * v) * sin((v * d - s) * (2 * pi) / p) * 0.5 + c + b
end

-- Back -----------------------------------------------------------------------

function easing.inBack(t, d, b, c, s)
	s = s or 1.70158
	local u = t / d
	return c * u * u * ((s + 1) * u - s) + b
end

function easing.outBack(t, d, b, c, s)
	s = s or 1.70158
	local v = t / d - 1
	return c * (v * v * ((s + 1) * v + s) + 1) + b
end

function easing.inOutBack(t, d, b, c, s)
	s = (s or 1.70158) * 1.525
	local w = t / d * 2
	if w < 1 then
		return c / 2 * (w * w * ((s + 1) * w - s)) + b
	end
	local v = w - 2
	return c / 2 * (v * v * ((s + 1) * v + s) + 2) + b
end

-- Bounce ---------------------------------------------------------------------

function easing.outBounce(t, d, b, c)
	local u = t / d
	if u < 1 / 2.75 then
		return c * (7.5625 * u * u) + b
	elseif u < 2 / 2.75 then
		local v = u - 1.5 / 2.75
		return c * (7.5625 * v * v + 0.75) + b
	elseif u < 2.5 / 2.75 then
		local v = u - 2.25 / 2.75
		return c * (7.5625 * v * v + 0.9375) + b
	end
	local v = u - 2.625 / 2.75
	return c * (7.5625 * v * v + 0.984375) + b
end

function easing.inBounce(t, d, b, c)
	return c - easing.outBounce(d - t, d, 0, c) + b
end

function easing.inOutBounce(t, d, b, c)
	if t < d / 2 then
		return easing.inBounce(t * 2, d, 0, c) * 0.5 + b
	end
	return easing.outBounce(t * 2 - d, d, 0, c) * 0.5 + c * 0.5 + b
end

-- outIn forms: the first half runs the family's out function over half the
-- change, the second half its in function over the other half.

local function outIn(outFunction, inFunction)
	return function(t, d, b, c, ...)
		if t < d / 2 then
			return outFunction(t * 2, d, b, c / 2, ...)
		end
		return inFunction(t * 2 - d, d, b + c / 2, c / 2, ...)
	end
end

for _, family in ipairs({ "Quad", "Cubic", "Quart", "Quint", "Sine", "Expo", "Circ", "Elastic", "Back", "Bounce" }) do
	easing["outIn" .. family] = outIn(easing["out" .. family], easing["in" .. family])
end

-- Loop ------------------------------------------------------------------------

-- There and back within one duration: b at the start and end, b + c halfway.
function easing.continuousLoop(t, d, b, c)
	local r = t / d
	if r < 0.5 then
		return b + c * r * 2
	end
	return b + c * (1 - r) * 2
end

return easing
