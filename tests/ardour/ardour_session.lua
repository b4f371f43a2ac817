-- Drives Ardour's headless session tool (ardour7-lua) through one life of a
-- session with Tolvo in it, and checks what comes out against tolvo-render:
--
--   a new 48 kHz session on the Dummy backend, a stereo track holding the drum
--   loop, Tolvo inserted, settings changed through Ardour's controls, the
--   latency of the plug-in and of the track as Ardour reports them, the track
--   bounced; then the session saved, closed and reopened, the plug-in and its
--   settings found again, and the track bounced once more.
--
-- Both bounces must hold exactly the samples of the reference render. The
-- script prints one line per check and, last, "RESULT: PASS" or
-- "RESULT: FAIL", the verdict the calling script reads.
--
-- Arguments, as key=value:
--   format     LV2 or VST3
--   plugin     the LV2 URI, or the path of the VST3 bundle
--   bundle     the LV2 bundle folder (its dsp.ttl publishes Shape's labels)
--   work       a folder of this run's own; the session is made inside it
--   loop       the drum loop: 48 kHz stereo, 32-bit float WAV
--   reference  tolvo-render's output for the loop and the settings, same format
--   settings   tolvo-render --list-params --json with those settings applied
--   change     the IDs of the parameters to set, comma separated
--   latency    the plug-in's latency in samples at 48 kHz

local options = {}
for _, a in ipairs (arg) do
	local key, value = a:match ("^([%w_]+)=(.*)$")
	if key then options[key] = value end
end

local sampleRate = 48000
local trackName = "Drums"
local sessionName = "tolvo"
local failures = 0

local function say (text)
	print (text)
	io.stdout:flush ()
end

local function check (ok, text)
	if ok then
		say ("ok: " .. text)
	else
		failures = failures + 1
		say ("FAIL: " .. text)
	end
	return ok
end

-- A failure that leaves nothing sensible to check after it.
local function stop (text)
	error ({ fatal = text }, 0)
end

------------------------------------------------------------------------------
-- WAV files: 32-bit float only, which is what tolvo-render writes with -b 32
-- and what Ardour records and bounces into (its native format is checked).

local function readFile (path)
	local f = io.open (path, "rb")
	if not f then stop ("cannot read " .. path) end
	local data = f:read ("a")
	f:close ()
	return data
end

-- The chunks of a RIFF WAVE file: the format and where the samples are.
local function parseWav (bytes, path)
	if bytes:sub (1, 4) ~= "RIFF" or bytes:sub (9, 12) ~= "WAVE" then
		stop (path .. " is not a WAV file")
	end
	local wav = {}
	local at = 13
	while at + 8 <= #bytes do
		local id = bytes:sub (at, at + 3)
		local size = string.unpack ("<I4", bytes, at + 4)
		if id == "fmt " then
			local tag, channels, rate = string.unpack ("<I2I2I4", bytes, at + 8)
			local bits = string.unpack ("<I2", bytes, at + 22)
			-- WAVE_FORMAT_EXTENSIBLE keeps the real tag in its sub-format.
			if tag == 0xFFFE then tag = string.unpack ("<I2", bytes, at + 32) end
			wav.float = tag == 3 and bits == 32
			wav.channels = channels
			wav.rate = rate
		elseif id == "data" then
			-- A writer that has not finished its header leaves the size open.
			if size == 0 or size == 0xFFFFFFFF or at + 8 + size - 1 > #bytes then
				size = #bytes - (at + 8) + 1
			end
			wav.dataAt = at + 8
			wav.dataSize = size
			break
		end
		at = at + 8 + size + size % 2
	end
	if not wav.dataAt or not wav.channels then stop (path .. " has no format or no samples") end
	if not wav.float then stop (path .. " is not 32-bit float") end
	wav.frames = wav.dataSize // (4 * wav.channels)
	return wav
end

local function loadWav (path)
	local bytes = readFile (path)
	local wav = parseWav (bytes, path)
	wav.bytes = bytes
	return wav
end

-- One channel's samples as the bytes of a mono float file: samples compare
-- exactly, bit for bit, as strings.
local function channelBytes (wav, channel)
	if wav.channels == 1 then
		return wav.bytes:sub (wav.dataAt, wav.dataAt + 4 * wav.frames - 1)
	end
	local parts = {}
	local stride = 4 * wav.channels
	local at = wav.dataAt + 4 * channel
	for i = 1, wav.frames do
		parts[i] = wav.bytes:sub (at, at + 3)
		at = at + stride
	end
	return table.concat (parts)
end

local function sampleAt (bytes, index)
	return (string.unpack ("<f", bytes, 4 * index + 1))
end

-- Writes the samples into an existing mono float file of the same length,
-- keeping its header as its writer left it.
local function overwriteSamples (path, samples)
	local wav = parseWav (readFile (path), path)
	if wav.channels ~= 1 or wav.dataSize ~= #samples then
		stop (string.format ("%s holds %d channel(s) and %d bytes of samples, not 1 and %d",
			path, wav.channels, wav.dataSize, #samples))
	end
	local f = io.open (path, "r+b")
	f:seek ("set", wav.dataAt - 1)
	f:write (samples)
	f:close ()
end

-- Compares a bounced channel with the reference channel. On a difference it
-- says where the first one is, how many samples differ and by how much, and
-- whether the bounce is the reference moved in time (a latency that was not
-- compensated, or compensated twice).
local function compareChannel (what, expected, got, latency)
	if expected == got then
		return check (true, string.format ("%s: all %d samples identical", what, #expected // 4))
	end
	local frames = math.min (#expected, #got) // 4
	local first, count, largest = nil, 0, 0
	for i = 0, frames - 1 do
		local a, b = expected:sub (4 * i + 1, 4 * i + 4), got:sub (4 * i + 1, 4 * i + 4)
		if a ~= b then
			count = count + 1
			first = first or i
			largest = math.max (largest, math.abs (sampleAt (expected, i) - sampleAt (got, i)))
		end
	end
	local text = string.format ("%s: %d of %d samples differ (lengths %d and %d), by up to %.3g; first at sample %d: expected %.9g, bounced %.9g",
		what, count, frames, #expected // 4, #got // 4, largest, first or frames,
		first and sampleAt (expected, first) or 0, first and sampleAt (got, first) or 0)
	-- A window in the middle of the loop tells a shift from a different sound.
	local window, from = 4800, frames // 2
	for _, shift in ipairs ({ latency, -latency, 2 * latency, -2 * latency }) do
		if from + shift >= 0 and from + shift + window <= frames and
			expected:sub (4 * from + 1, 4 * (from + window)) ==
			got:sub (4 * (from + shift) + 1, 4 * (from + shift + window)) then
			text = text .. string.format ("; the bounce is the reference moved by %+d samples (%s)", shift, shift < 0 and "earlier" or "later")
			break
		end
	end
	return check (false, text)
end

------------------------------------------------------------------------------
-- The settings: tolvo-render's parameter list with the settings applied, one
-- parameter per line: id, name, range ("-100 to 100 %", or the labels of a
-- choice: "Sharp, Natural, Round"), current text and plain value.

local function readSettings (path, ids)
	local byId = {}
	for line in io.lines (path) do
		local id = line:match ('"id": "([^"]+)"')
		if id then
			byId[id] = {
				id = id,
				name = line:match ('"name": "([^"]+)"'),
				range = line:match ('"range": "([^"]+)"'),
				current = line:match ('"current": "([^"]+)"'),
				value = tonumber (line:match ('"value": ([-%d%.eE+]+)')),
			}
		end
	end
	local settings = {}
	for id in ids:gmatch ("[^,]+") do
		local s = byId[id]
		if not s then stop ("tolvo-render lists no parameter " .. id) end
		if s.range:find (",") then
			s.labels = {}
			for label in s.range:gmatch ("[^,]+") do s.labels[#s.labels + 1] = label:match ("^%s*(.-)%s*$") end
		else
			s.minimum, s.maximum = s.range:match ("^([-%d%.]+) to ([-%d%.]+)")
			s.minimum, s.maximum = tonumber (s.minimum), tonumber (s.maximum)
		end
		settings[#settings + 1] = s
	end
	return settings
end

-- The scale points an LV2 bundle publishes for a parameter (a property
-- written as patch:writable), read from its dsp.ttl: label -> value.
local function bundleScalePoints (ttlPath, propertyUri)
	local text = readFile (ttlPath)
	-- The subject is written as <IRI> or with a prefix, at the start of a line.
	local names = { "<" .. propertyUri .. ">" }
	for prefix, iri in text:gmatch ("@prefix%s+([%w_]*):%s*<([^>]*)>%s*%.") do
		if propertyUri:sub (1, #iri) == iri then names[#names + 1] = prefix .. ":" .. propertyUri:sub (#iri + 1) end
	end
	local points = {}
	for _, name in ipairs (names) do
		local from = select (2, text:find ("\n" .. name:gsub ("%p", "%%%0") .. "%s"))
		if from then
			-- The statement ends at the first " ." after it; the scale points
			-- are the bracketed entries after lv2:scalePoint.
			local statement = text:sub (from, (text:find ("%s%.%s*\n", from)) or #text)
			local list = statement:match ("lv2:scalePoint(.*)$") or ""
			for entry in list:gmatch ("%b[]") do
				local label = entry:match ('rdfs:label%s+"([^"]*)"')
				local value = tonumber (entry:match ("rdf:value%s+([-%d%.eE+]+)"))
				if label and value then points[label] = value end
			end
			return points
		end
	end
	return points
end

------------------------------------------------------------------------------
-- Ardour

local function waitCycles (n)
	-- Returns once the engine has run n process cycles (or after 2 s each).
	for _ = 1, n do ARDOUR.LuaAPI.wait_for_process_callback (1, 2000) end
end

local function findPlugin (format, identity)
	local found = {}
	for p in ARDOUR.LuaAPI.list_plugins ():iter () do
		if p.name == "Tolvo" and p.type == ARDOUR.PluginType[format] then
			found[#found + 1] = { unique_id = p.unique_id, type = p.type, path = p.path }
		end
	end
	if #found ~= 1 then stop (string.format ("Ardour lists %d %s plug-ins named Tolvo, not 1", #found, format)) end
	local p = found[1]
	local ours = format == "LV2" and p.unique_id == identity or
		format == "VST3" and p.path:sub (1, #identity + 1) == identity .. "/"
	if not check (ours, string.format ("Ardour lists Tolvo as %s %s (%s)", format, p.unique_id, p.path)) then
		stop ("Ardour found another Tolvo than the one built here")
	end
	return p
end

-- The controls of a plug-in insert by their label, as Ardour shows them.
local function controlsByLabel (insert)
	local automatable = insert:to_automatable ()
	local controls = {}
	for parameter in automatable:all_automatable_params ():iter () do
		local control = automatable:automation_control (parameter, false)
		if not control:isnil () then
			controls[control:desc ().label] = {
				control = control,
				type = parameter:type (),
				id = parameter:id (),
				property = control:name ():find ("^property%-") ~= nil,
			}
		end
	end
	return controls
end

-- The value a host sends for a label of a choice. Ardour offers labels
-- (scale points) for LV2 control ports and, where it reads the VST3 list
-- flag, for VST3 choices; they are used when it has them. Ardour 7.3 has
-- none for Tolvo in either format: the framework's LV2 parameters are patch
-- properties, whose labels it does not load, and the VST3's Shape reaches it
-- flagged as a list of three items (kIsList, two steps) yet its descriptor
-- holds neither an enumeration nor labels. Then the LV2's labels come from
-- the bundle, which is where a host that offers them reads them, and the
-- VST3's item is picked by its step, at even steps of the normalised range in
-- the order the plug-in names the items.
local function valueForLabel (format, plugin, entry, setting, options)
	local desc = entry.control:desc ()
	if entry.type == ARDOUR.AutomationType.PluginAutomation then
		local _, got = plugin:get_parameter_descriptor (entry.id, ARDOUR.ParameterDescriptor ())
		local points = ARDOUR.LuaAPI.desc_scale_points (got[2])
		if points[setting.current] then return points[setting.current], "Ardour's scale points" end
		say (string.format ("note: Ardour offers no labels for %s (%s)", setting.name, format))
	end
	if format == "LV2" then
		local uri = entry.control:name ():match ("^property%-(.*)$")
		local points = bundleScalePoints (options.bundle .. "/dsp.ttl", uri or "")
		return points[setting.current], "the bundle's scale points"
	end
	for index, label in ipairs (setting.labels) do
		if label == setting.current and desc.rangesteps == #setting.labels then
			return desc.lower + (index - 1) / (#setting.labels - 1) * (desc.upper - desc.lower),
				string.format ("item %d of the %d steps", index, desc.rangesteps)
		end
	end
	return nil, string.format ("no item among %d steps", desc.rangesteps)
end

-- The control's value for a setting: plain values where Ardour's control has
-- the plug-in's range (LV2), normalised where it runs from 0 to 1 (VST3); the
-- parameters set here have linear ranges.
local function controlValue (format, plugin, entry, setting, options)
	if setting.labels then return valueForLabel (format, plugin, entry, setting, options) end
	local desc = entry.control:desc ()
	if desc.lower == setting.minimum and desc.upper == setting.maximum then
		return setting.value, "the plain value"
	end
	if desc.lower == 0 and desc.upper == 1 then
		return (setting.value - setting.minimum) / (setting.maximum - setting.minimum), "the normalised value"
	end
	return nil, string.format ("a control running from %g to %g", desc.lower, desc.upper)
end

-- Equal within a millionth of the control's range: a value that went
-- through the plug-in and back may come as a float.
local function nearlyEqual (a, b, control)
	return a ~= nil and b ~= nil and math.abs (a - b) <= 1e-6 * (control:upper () - control:lower ())
end

local function waitForLatency (track, insert, expected)
	-- Ardour works out the track's latency on its own time after a change in
	-- the track; a few hundred cycles is far more than it needs.
	for _ = 1, 200 do
		if insert:signal_latency () == expected and track:signal_latency () == expected then break end
		waitCycles (1)
	end
	check (insert:signal_latency () == expected,
		string.format ("Ardour reports the plug-in's latency as %d samples (expected %d)", insert:signal_latency (), expected))
	check (track:signal_latency () == expected,
		string.format ("Ardour reports the track's latency as %d samples (expected %d)", track:signal_latency (), expected))
end

local function regionChannelPaths (region)
	local paths = {}
	for c = 0, region:to_audioregion ():n_channels () - 1 do
		paths[#paths + 1] = region:source (c):to_filesource ():path ()
	end
	return paths
end

-- Bounces the whole loop through the track's processors up to its output
-- (fader included, panner not) and compares each channel with the
-- reference's (the bytes of each of its channels). Ardour compensates the
-- plug-in's latency in a bounce, so the bounce lines up with the loop, as
-- tolvo-render's output does.
local function bounceAndCompare (track, frames, name, reference, latency)
	local region = track:bounce_range (0, frames, ARDOUR.InterThreadInfo (), track:main_outs (), false, name)
	if region:isnil () then stop ("Ardour made no region of the " .. name .. " bounce") end
	local paths = regionChannelPaths (region)
	if not check (#paths == 2, string.format ("the %s bounce has %d channels", name, #paths)) then return end
	for c, path in ipairs (paths) do
		local got = loadWav (path)
		compareChannel (string.format ("%s bounce, %s channel", name, c == 1 and "left" or "right"),
			reference[c], channelBytes (got, 0), latency)
	end
end

-- Ardour's objects held by Lua keep a reference to their session. One that
-- outlives the session's close is destroyed by the garbage collector later,
-- in a session that is gone, and takes the host down; so each phase keeps its
-- objects in its own locals, and they are collected before the session
-- closes.
local function closeSession ()
	collectgarbage ()
	collectgarbage ()
	close_session ()
end

local function startEngine ()
	-- The Dummy backend is left out of the list of backends by a preference,
	-- but it can be chosen by its name.
	local backend = AudioEngine:set_backend ("None (Dummy)", "", "")
	if backend:isnil () then stop ("Ardour has no Dummy backend") end
	backend:set_sample_rate (sampleRate)
	if AudioEngine:start (false) ~= 0 then stop ("the Dummy backend did not start") end
end

-- A new session: the track, the loop, the plug-in and its settings, the
-- latency, the first bounce; then saved. Returns the values Ardour's
-- controls took, by label.
local function firstSession (run)
	if not create_session (run.sessionFolder, sessionName, sampleRate) then stop ("Ardour made no session") end
	check (Session:nominal_sample_rate () == sampleRate,
		string.format ("the session runs at %d Hz", Session:nominal_sample_rate ()))
	check (Session:cfg ():get_native_file_data_format () == ARDOUR.SampleFormat.Float,
		"the session records and bounces 32-bit float")

	-- Lists that Ardour returns hand out references into themselves, so what
	-- is kept is looked up again rather than taken from a list.
	Session:new_audio_track (2, 2, nil, 1, trackName, -1, ARDOUR.TrackMode.Normal, true)
	local track = Session:route_by_name (trackName):to_track ()
	if track:isnil () then stop ("Ardour made no track") end

	-- Headless Ardour cannot import audio, so the track gets a region bounced
	-- from silence, whose files then receive the loop.
	local loop = run.loop
	local silence = track:bounce_range (0, loop.frames, ARDOUR.InterThreadInfo (), track:main_outs (), false, "loop")
	if silence:isnil () then stop ("Ardour made no region to hold the loop") end
	for c, path in ipairs (regionChannelPaths (silence)) do
		overwriteSamples (path, channelBytes (loop, c - 1))
	end
	local region = silence:to_audioregion ()
	-- A region's default fades would change its first and last 64 samples.
	region:set_fade_in_active (false)
	region:set_fade_out_active (false)
	track:playlist ():add_region (silence, Temporal.timepos_t (0), 1, false)
	check (track:playlist ():n_regions () == 1 and region:position ():samples () == 0 and
		region:length ():samples () == loop.frames,
		string.format ("the track holds the %d-sample loop at the session's start", loop.frames))

	local info = run.plugin
	local processor = ARDOUR.LuaAPI.new_plugin (Session, info.unique_id, info.type, "")
	if processor:isnil () then stop ("Ardour could not load Tolvo as " .. run.format) end
	if track:add_processor_by_index (processor, 0, nil, true) ~= 0 then stop ("Ardour did not insert Tolvo") end
	local insert = processor:to_insert ()
	local plugin = insert:plugin (0)

	local controls = controlsByLabel (insert)
	local values = {}
	for _, setting in ipairs (run.settings) do
		local entry = controls[setting.name]
		if not entry then stop ("Ardour shows no control " .. setting.name) end
		local value, how = controlValue (run.format, plugin, entry, setting, options)
		local desc = entry.control:desc ()
		if check (value ~= nil, string.format ("%s %s is %s for Ardour's control from %g to %g (%s)",
				setting.name, setting.current, tostring (value), desc.lower, desc.upper, how)) then
			entry.control:set_value (value, PBD.GroupControlDisposition.NoGroup)
			values[setting.name] = entry.control:get_value ()
			check (nearlyEqual (values[setting.name], value, entry.control),
				string.format ("Ardour's %s control reads back %.9g", setting.name, values[setting.name]))
		end
	end
	-- The plug-in takes the values on its next cycle; let it have a few.
	waitCycles (4)
	waitForLatency (track, insert, run.latency)
	bounceAndCompare (track, loop.frames, "first", run.reference, run.latency)

	if Session:save_state ("", false, false, false, false, false) ~= 0 then stop ("Ardour did not save the session") end
	return values
end

-- The saved session reopened: the same plug-in, its settings, its latency and
-- a second bounce.
local function secondSession (run, values)
	if not load_session (run.sessionFolder, sessionName) then stop ("Ardour did not reopen the session") end
	local route = Session:route_by_name (trackName)
	if route:isnil () then stop ("the reopened session has no track " .. trackName) end
	local track = route:to_track ()
	local processor = track:nth_plugin (0)
	if processor:isnil () then stop ("the reopened track has no plug-in") end
	local insert = processor:to_insert ()
	local plugin = insert:plugin (0)
	check (plugin:name () == "Tolvo" and insert:type () == run.plugin.type and plugin:unique_id () == run.plugin.unique_id,
		string.format ("the reopened track holds %s (%s, type %d)", plugin:name (), plugin:unique_id (), insert:type ()))

	local controls = controlsByLabel (insert)
	for _, setting in ipairs (run.settings) do
		local entry = controls[setting.name]
		if not check (entry ~= nil, "the reopened plug-in shows " .. setting.name) then
		elseif entry.property and entry.control:get_value () == 0 and values[setting.name] ~= 0 then
			-- Ardour 7.3 keeps no value of an LV2 patch property in its
			-- session and takes none that a plug-in announces (patch:Set with
			-- a number), so these controls read 0 after reopening whatever
			-- the plug-in holds. The plug-in's own state brings the settings
			-- back; the second bounce checks them. A control that shows a
			-- value must show the one that was set.
			say (string.format ("note: Ardour's %s control reads 0 after reopening (it shows no LV2 property values)",
				setting.name))
		else
			local got = entry.control:get_value ()
			check (nearlyEqual (got, values[setting.name], entry.control),
				string.format ("%s reads %.9g after reopening (%.9g was set)", setting.name, got, values[setting.name]))
		end
	end
	waitCycles (4)
	waitForLatency (track, insert, run.latency)
	bounceAndCompare (track, run.loop.frames, "second", run.reference, run.latency)
end

local function main ()
	local run = {
		format = options.format,
		latency = tonumber (options.latency),
		loop = loadWav (options.loop),
		reference = {},
		settings = readSettings (options.settings, options.change),
		sessionFolder = options.work .. "/session",
	}
	if run.loop.channels ~= 2 or run.loop.rate ~= sampleRate then stop ("the loop is not 48 kHz stereo") end
	local reference = loadWav (options.reference)
	if reference.channels ~= 2 or reference.frames ~= run.loop.frames then
		stop ("the reference is not a stereo file as long as the loop")
	end
	run.reference = { channelBytes (reference, 0), channelBytes (reference, 1) }

	startEngine ()
	run.plugin = findPlugin (run.format, options.plugin)
	local values = firstSession (run)
	closeSession ()
	secondSession (run, values)
	closeSession ()
end

local ok, problem = xpcall (main, function (e)
	if type (e) == "table" and e.fatal then return e.fatal end
	return debug.traceback (tostring (e), 2)
end)
if not ok then
	failures = failures + 1
	say ("FAIL: " .. problem)
end
say (failures == 0 and "RESULT: PASS" or string.format ("RESULT: FAIL (%d)", failures))
