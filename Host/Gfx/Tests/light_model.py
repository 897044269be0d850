"""Independent model of the Direct3D fixed-function vertex pipeline, written
from the public equations: row-vector transforms (v · WORLD · VIEW ·
PROJECTION), the viewport mapping, camera-space lighting (directional, point
and spot lights, attenuation, range, material sources), vertex fog, texture
coordinate generation and transforms, vertex blending and world-space user
clip planes.

Input (standard input): one JSON scene (see HostGfxFfVertexTests.cpp) with
flat-shaded triangles. For each triangle the model picks the pixel nearest
its screen centroid, finds the world point seen there (ray and triangle
plane), and prints "x y ARGB" with the colour the equations give: the lit
colour of the first vertex (flat shading), fogged by the factor at that
point, or the texel the stage-0 coordinate at that point addresses in a
256 x 256 texture whose texel (i, j) holds (i, j, 0). A triangle that a
clip plane removes prints the background colour.
"""
import json
import sys

import numpy as np


def mat(values):
    return np.array(values, dtype=np.float64).reshape(4, 4)


def argb(c):
    c = int(c)
    return np.array([(c >> 16) & 255, (c >> 8) & 255, c & 255, (c >> 24) & 255], dtype=np.float64) / 255.0


def pack(rgba):
    q = [int(np.floor(np.clip(v, 0.0, 1.0) * 255.0 + 0.5)) for v in rgba]
    return (q[3] << 24) | (q[0] << 16) | (q[1] << 8) | q[2]


def normal_matrix(m):
    """Normals go by the inverse transpose of the upper 3 x 3 (row vectors)."""
    return np.linalg.inv(m[:3, :3]).T


def light(scene, pc, n, diffuse_v, specular_v):
    r = scene['render']
    mat_ = scene['material']
    sources = {'diffuse': r.get('diffuseSource', 1), 'specular': r.get('specularSource', 2),
               'ambient': r.get('ambientSource', 0), 'emissive': r.get('emissiveSource', 0)}

    def source(name):
        s = sources[name]
        if r.get('colorVertex', 1):
            if s == 1 and diffuse_v is not None:
                return diffuse_v
            if s == 2 and specular_v is not None:
                return specular_v
        return np.array(mat_.get(name, [0, 0, 0, 0]), dtype=np.float64)

    if r.get('normalize', 0):
        length = np.linalg.norm(n)
        n = n / length if length > 0 else n
    ambient = argb(r.get('ambient', 0))[:3].copy()
    diffuse = np.zeros(3)
    for li in scene['lights']:
        if li['type'] == 3:
            L = -np.array(li['direction'], dtype=np.float64)
            L = L / np.linalg.norm(L)
            atten = 1.0
        else:
            to = li['camera_position'] - pc
            d = np.linalg.norm(to)
            L = to / d
            a0, a1, a2 = li.get('att0', 1.0), li.get('att1', 0.0), li.get('att2', 0.0)
            atten = 1.0 / (a0 + a1 * d + a2 * d * d) if d <= li['range'] else 0.0
            if li['type'] == 2:
                # Spot: full inside theta/2, none beyond phi/2, the falloff power between.
                ldir = np.array(li['direction'], dtype=np.float64)
                rho = float(np.dot(-L, ldir / np.linalg.norm(ldir)))
                cos_t, cos_p = np.cos(li['theta'] / 2), np.cos(li['phi'] / 2)
                if rho > cos_t:
                    spot = 1.0
                elif rho <= cos_p:
                    spot = 0.0
                else:
                    spot = ((rho - cos_p) / (cos_t - cos_p)) ** li.get('falloff', 1.0)
                atten *= spot
        ambient += atten * np.array(li.get('ambient', [0, 0, 0, 0])[:3])
        diffuse += atten * np.array(li['diffuse'][:3]) * max(float(np.dot(n, L)), 0.0)
    md, ma, me = source('diffuse'), source('ambient'), source('emissive')
    rgb = np.clip(me[:3] + ma[:3] * ambient + md[:3] * diffuse, 0, 1)
    return np.array([rgb[0], rgb[1], rgb[2], np.clip(md[3], 0, 1)])


def main():
    scene = json.load(sys.stdin)
    width, height = scene['width'], scene['height']
    worlds = [mat(w) for w in scene['world']]
    view, proj = mat(scene['view']), mat(scene['proj'])
    r = scene['render']
    # Lights move to camera space (camera_position); directions too.
    for li in scene['lights']:
        li['camera_position'] = (np.append(li.get('position', [0, 0, 0]), 1.0) @ view)[:3]
        li['direction'] = (np.array(li.get('direction', [0, 0, 1]), dtype=np.float64) @ view[:3, :3]).tolist()
    blend = r.get('vertexBlend', 0)
    out = []
    def camera(tri):
        w = worlds[tri.get('index', 0)] if blend == 256 and r.get('indexed', 0) else worlds[0]
        verts = np.array(tri['v'], dtype=np.float64)
        world_pts = np.array([np.append(v, 1.0) @ w for v in verts])
        if blend in (1, 2, 3):
            # Weighted: the last matrix takes 1 minus the given weights.
            weights = [tri.get('weight', 0.0)] if blend == 1 else tri['weights']
            weights = list(weights) + [1.0 - sum(weights)]
            world_pts = sum(wt * np.array([np.append(v, 1.0) @ worlds[k] for v in verts])
                            for k, wt in enumerate(weights))
        return w, world_pts, np.array([p @ view for p in world_pts])

    def hit(cam, o, d):
        """Ray parameter and barycentric weights where the ray meets the
        triangle, or None outside it."""
        c3 = cam[:, :3]
        plane_n = np.cross(c3[1] - c3[0], c3[2] - c3[0])
        denom = np.dot(plane_n, d)
        if abs(denom) < 1e-12:
            return None
        t = np.dot(plane_n, c3[0] - o) / denom
        p = o + t * d
        area2 = np.dot(plane_n, plane_n)
        bary = np.array([np.dot(np.cross(c3[(k + 1) % 3] - p, c3[(k + 2) % 3] - p), plane_n) / area2
                         for k in range(3)])
        if bary.min() < -1e-6:
            return None
        return t, bary, p

    inv = np.linalg.inv(proj)
    for tri in scene['triangles']:
        w, world_pts, cam = camera(tri)
        clip = np.array([c @ proj for c in cam])
        ndc = clip[:, :3] / clip[:, 3:4]
        sx = (ndc[:, 0] + 1.0) * 0.5 * width
        sy = (1.0 - ndc[:, 1]) * 0.5 * height
        # Direct3D pixel centres sit at integer screen positions.
        px, py = int(np.floor(sx.mean())), int(np.floor(sy.mean()))
        # The camera-space ray through that pixel.
        nx = 2.0 * px / width - 1.0
        ny = 1.0 - 2.0 * py / height
        near = np.array([nx, ny, 0.0, 1.0]) @ inv
        far_ = np.array([nx, ny, 1.0, 1.0]) @ inv
        o, d = near[:3] / near[3], far_[:3] / far_[3]
        d = d - o
        found = hit(cam, o, d)
        if found is None:
            continue
        if scene.get('occlusion'):
            # The nearest triangle on the ray is what the depth test keeps.
            for other in scene['triangles']:
                ow, owp, ocam = camera(other)
                h = hit(ocam, o, d)
                if h is not None and h[0] < found[0] - 1e-6:
                    tri, w, world_pts, cam, found = other, ow, owp, ocam, h
        _, bary, point_cam = found
        point_world = bary @ world_pts

        background = scene.get('background', 0)
        enabled = r.get('clipPlaneEnable', 0)
        clipped = False
        for i, plane in enumerate(scene.get('planes', [])):
            if enabled & (1 << i) and np.dot(plane, point_world) < 0:
                clipped = True
        if clipped:
            out.append('%d %d %08X' % (px, py, background))
            continue

        nrm = np.array(tri.get('n', [0, 0, 1]), dtype=np.float64) @ normal_matrix(w @ view)
        diffuse_v = argb(tri['diffuse']) if tri.get('diffuse') is not None else None
        if r.get('lighting', 1):
            color = light(scene, cam[0][:3], nrm, diffuse_v, None)
        else:
            color = diffuse_v if diffuse_v is not None else np.ones(4)

        tex = scene.get('texture')
        if tex is not None:
            gen = tex.get('gen', 0)
            if gen == 1:
                coord = np.append(nrm, 1.0)
            elif gen == 2:
                coord = np.append(point_cam, 1.0)
            else:
                uv = bary @ np.array(tri['uv'], dtype=np.float64)
                coord = np.array([uv[0], uv[1], 1.0, 0.0]) if tex.get('flags', 0) else np.array([uv[0], uv[1], 0, 1])
            flags = tex.get('flags', 0)
            if flags:
                coord = coord @ mat(tex['matrix'])
            u, v = coord[0], coord[1]
            i = min(max(int(np.floor(u * 256)), 0), 255)
            j = min(max(int(np.floor(v * 256)), 0), 255)
            color = np.array([i / 255.0, j / 255.0, 0.0, 1.0])

        fog_mode = r.get('fogVertexMode', 0) if r.get('fogEnable', 0) else 0
        if fog_mode:
            dist = np.linalg.norm(point_cam) if r.get('rangeFog', 0) else abs(point_cam[2])
            start, end, density = r.get('fogStart', 0.0), r.get('fogEnd', 1.0), r.get('fogDensity', 1.0)
            if fog_mode == 3:
                f = (end - dist) / (end - start)
            elif fog_mode == 1:
                f = np.exp(-density * dist)
            else:
                f = np.exp(-(density * dist) ** 2)
            f = float(np.clip(f, 0, 1))
            fc = argb(r.get('fogColor', 0))
            color = np.array([*(color[:3] * f + fc[:3] * (1 - f)), color[3]])
        out.append('%d %d %08X' % (px, py, pack(color)))
    print('\n'.join(out))


if __name__ == '__main__':
    main()
