-- Tweed cephalometric analysis with the usual companion measures.
--
-- The workbench calls vxHeadImageMeasure() after placing the landmarks; every row is reported
-- with vxPrintResult(item, norm, value). Each row that measures makes exactly one measuring call
-- before it is printed, so result row n and measure drawing n describe the same measure; the
-- ratio, which measures nothing itself, comes last.
--
-- Angles are the anatomical angles between rays (0 to 180 degrees), lengths are in millimetres.
-- Norms: Tweed 1954 (FMA, FMIA, IMPA), Steiner 1953 (SNA, SNB, ANB, U1-L1, SN-MP, L1-NB),
-- Holdaway/Riolo (U1-SN), Jacobson 1975 (Wits, adult male), Merrifield 1966 (Z angle),
-- Jarabak 1972 (S-Go, N-Me and their ratio).

local function value(v, unit)
  if type(v) ~= "number" then
    return "---"
  end
  return string.format("%.2f%s", v, unit)
end

-- The smaller angle between two lines, from vxGetAngle4's 0 to 180.
local function acute(v)
  if type(v) ~= "number" then
    return v
  end
  if v > 90 then
    return 180 - v
  end
  return v
end

-- The angle at the vertex of vxGetAngle3, without its turning sense.
local function opening(v)
  if type(v) ~= "number" then
    return v
  end
  v = math.abs(v)
  if v > 180 then
    return 360 - v
  end
  return v
end

-- vxGetAngle3's turning angle brought into -180 to 180.
local function signed(v)
  if type(v) ~= "number" then
    return v
  end
  if v > 180 then
    return v - 360
  end
  if v < -180 then
    return v + 360
  end
  return v
end

local function angle(item, norm, v)
  vxPrintResult(item, norm, value(v, "°"))
end

local function length(item, norm, v)
  vxPrintResult(item, norm, value(v, " mm"))
end

function vxHeadImageMeasure()
  -- The Tweed triangle: Frankfort horizontal (Po-Or), mandibular plane (Go-Me) and the long
  -- axis of the lower incisor (L1-L1A).
  angle("FMA", "25 (16~35)", acute(vxGetAngle4("Go", "Me", "Po", "Or")))
  angle("FMIA", "68 (60~75)", vxGetAngle4("Po", "Or", "L1A", "L1"))
  angle("IMPA", "87 (85~95)", vxGetAngle4("L1", "L1A", "Go", "Me"))

  -- Sagittal jaw relation.
  angle("SNA", "82±2", opening(vxGetAngle3("S", "N", "A")))
  angle("SNB", "80±2", opening(vxGetAngle3("S", "N", "B")))
  angle("ANB", "2±2", signed(vxGetAngle3("B", "N", "A")))
  -- Occlusal plane through the mesial cusp of the upper first molar and the upper incisal edge;
  -- positive when A's projection lies ahead of B's.
  length("Wits", "-1±2", vxGetWITS("B", "A", "U6", "U1"))

  -- Incisors, vertical pattern and profile.
  angle("U1-SN", "103±6", vxGetAngle4("S", "N", "U1", "U1A"))
  angle("U1-L1", "131±6", vxGetAngle4("U1A", "U1", "L1A", "L1"))
  angle("SN-MP", "32±5", acute(vxGetAngle4("Go", "Me", "S", "N")))
  -- Z angle: Frankfort horizontal and the profile line from the soft-tissue chin to the lip.
  angle("Z角", "75±5", vxGetAngle4("Po", "Or", "Pog’", "UL’"))
  length("L1-NB", "4±2", vxGetLength3("L1", "N", "B"))

  -- Facial heights.
  local afh = vxGetLength2("N", "Me")
  length("N-Me", "105~125", afh)
  local pfh = vxGetLength2("S", "Go")
  length("S-Go", "70~85", pfh)

  if type(afh) == "number" and type(pfh) == "number" then
    vxPrintResult("SGo/NMe", "62~65%", string.format("%.2f%%", vxGetRatio(pfh, afh) * 100))
  else
    vxPrintResult("SGo/NMe", "62~65%", "---")
  end
end
